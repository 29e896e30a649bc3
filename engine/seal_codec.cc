#include "engine/seal_codec.h"

#include <cstring>

#include "engine/container_header.h"

namespace mirdcng {
namespace {

// HasRoom says whether `window` has the room a seal is owed in its buffer: a
// header's before its bytes when it is the first, the tag's after them when
// it is the last. The transform checks the padding's.
bool HasRoom(const Window& window, bool first, std::size_t tag) {
  const std::size_t after = window.last ? tag : 0;
  return window.begin <= window.capacity && window.length + after <= window.space() &&
         (!first || window.begin >= kHeaderLength);
}

}  // namespace

Outcome SealRefusal(std::span<const std::uint8_t> first, Marked marked) {
  if (marked == Marked::kRefuse && LooksEncrypted(first)) {
    return {Cause::kAlreadyEncrypted, 0};
  }
  return first.empty() ? Outcome{Cause::kNothingToEncrypt, 0} : Outcome{};
}

Outcome SealCodec::Admits(std::int64_t size) const {
  const std::size_t tag = engine_.caller_tag().size();
  // A longer tag would be stored with only the low 8 bits of its length, and
  // its container could never be decrypted.
  if (TagTooLong(tag)) {
    return {Cause::kTagTooLong, 0};
  }
  return size >= 0 && SealTooLarge(static_cast<std::uint64_t>(size), tag)
             ? Outcome{Cause::kTooLarge, 0}
             : Outcome{};
}

Outcome SealCodec::Start(const Window& window) {
  if (const Outcome refused =
          SealRefusal({window.data(), window.length}, options_.marked);
      !refused.done()) {
    return refused;
  }
  std::span<const std::uint8_t> hashed;
  if (options_.DerivesIv()) {
    if (!window.last || window.begin == 0) {
      return {Cause::kCipherFailed, 0};  // S is not here in one piece
    }
    // What is hashed lies in one piece: the tag length, as the header records
    // it, in the byte before the source (the header's last, written after),
    // then the source and the tag.
    window.data()[-1] = static_cast<std::uint8_t>(engine_.caller_tag().size());
    hashed = {window.data() - 1, window.length + 1};
  }
  const Outcome made = MakeIv(hashed);
  chain_ = file_iv_;
  return made;
}

Outcome SealCodec::MakeIv(std::span<const std::uint8_t> hashed) {
  if (options_.iv) {
    file_iv_ = *options_.iv;
    return {};
  }
  if (options_.derive_iv != nullptr) {
    return options_.derive_iv->Derive(hashed, file_iv_)
               ? Outcome{}
               : Outcome{Cause::kCipherFailed, 0};
  }
  return engine_.RandomIv(file_iv_);
}

Outcome SealCodec::Seal(Window& window) {
  const std::string& tag = engine_.caller_tag();
  // Refused as the transform refuses a room too small for its padding, so
  // that nothing is written outside the buffer.
  if (!HasRoom(window, !started_, tag.size())) {
    return {Cause::kCipherFailed, 0};
  }
  if (window.last) {
    std::memcpy(window.data() + window.length, tag.data(), tag.size());
    window.length += tag.size();
  }
  const bool first = !started_;
  started_ = true;
  if (first) {
    if (const Outcome started = Start(window); !started.done()) {
      return started;
    }
  }
  std::size_t written = 0;
  const Outcome sealed =
      engine_.Transform(CNGManager::Direction::kEncrypt, chain_, window.data(),
                        window.length, window.space(), window.last, written);
  if (!sealed.done()) {
    return sealed;
  }
  if (written >= kCipherBlock) {
    std::memcpy(chain_.data(), window.data() + written - kCipherBlock, kIvLength);
  }
  window.length = written;
  if (first) {
    // The file records the IV as it was before the chain moved it.
    window.begin -= kHeaderLength;
    ContainerHeader{static_cast<std::uint8_t>(tag.size()), file_iv_}.EncodeTo(
        std::span<std::uint8_t, kHeaderLength>(window.data(), kHeaderLength));
    window.length += kHeaderLength;
  }
  return {};
}

}  // namespace mirdcng
