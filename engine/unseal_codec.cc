#include "engine/unseal_codec.h"

#include <algorithm>
#include <cstring>

#include "engine/container_header.h"

namespace mirdcng {

Outcome UnsealCodec::Head(std::span<const std::uint8_t> head) {
  const ContainerHeader::Decoding decoded = ContainerHeader::DecodeFrom(head);
  switch (decoded.head) {
    case Head::kNotContainer:
      return {Cause::kNotEncrypted, 0};
    case Head::kCutShort:
      return {Cause::kMalformed, 0};  // too short for its own header
    case Head::kWhole:
      break;
  }
  trailer_length_ = decoded.header.tag_length;
  file_iv_ = decoded.header.iv;
  return {};
}

Outcome UnsealCodec::Begin(std::uint64_t cipher_length) {
  if (trailer_ == Trailer::kMatch &&
      EmptyTagRefused(trailer_length_, engine_.caller_tag())) {
    return {Cause::kTagMismatch, 0};
  }
  // Refused here rather than by the cipher, whose status for it differs
  // between CNG and its stand-in: no whole container, whatever the system.
  if (!IsWholeCiphertext(cipher_length)) {
    return {Cause::kMalformed, 0};
  }
  cipher_length_ = cipher_length;
  chain_ = file_iv_;
  return engine_.AllocateIvs();
}

UnsealCodec::TailSpan UnsealCodec::Tail() const {
  const std::uint64_t blocks =
      std::min<std::uint64_t>(cipher_length_ / kCipherBlock, kTailBlocks);
  const std::uint64_t at = cipher_length_ - blocks * kCipherBlock;
  return {at, at > 0 ? kCipherBlock : 0, static_cast<std::size_t>(blocks * kCipherBlock)};
}

Outcome UnsealCodec::CheckTail(std::span<std::uint8_t> tail) {
  const TailSpan span = Tail();
  // Anything but the span Tail() named is the caller's fault, not the file's.
  if (tail.size() != span.before + span.length) {
    return {Cause::kCipherFailed, 0};
  }
  // Kept as read, before it is decrypted in place, for the windows to be
  // held against: a container whose tail changed between the two readings
  // fails, instead of passing content under a tag that was never checked.
  tail_at_ = span.at - span.before;
  tail_length_ = tail.size();
  std::memcpy(tail_.data(), tail.data(), tail.size());
  tail_checked_ = true;
  std::array<std::uint8_t, kIvLength> from = file_iv_;
  if (span.before > 0) {
    std::memcpy(from.data(), tail.data(), kCipherBlock);
  }
  std::uint8_t* data = tail.data() + span.before;
  std::size_t plain = 0;
  const Outcome opened = engine_.Transform(CNGManager::Direction::kDecrypt, from, data,
                                           span.length, span.length, true, plain);
  if (!opened.done()) {
    return opened;
  }
  if (const Outcome taken = TakeTrailer(data, span.at, plain); !taken.done()) {
    return taken;
  }
  // The windows start the chain again from the header's IV, which may be the
  // IV the tail began from: on a key that has not run the tail.
  return engine_.RenewKey();
}

Outcome UnsealCodec::TakeTrailer(const std::uint8_t* data, std::uint64_t before,
                                 std::size_t plain) {
  // A trailer longer than the plaintext cannot be taken: malformed.
  if (before + plain < trailer_length_) {
    return {Cause::kMalformed, 0};
  }
  if (trailer_ == Trailer::kMatch &&
      !TrailerMatches({data + plain - trailer_length_, trailer_length_},
                      engine_.caller_tag())) {
    return {Cause::kTagMismatch, 0};
  }
  content_ = before + plain - trailer_length_;
  return {};
}

Outcome UnsealCodec::Open(Window& window) {
  return tail_checked_ ? OpenStreamed(window) : OpenWhole(window);
}

Outcome UnsealCodec::OpenWhole(Window& window) {
  std::size_t plain = 0;
  const Outcome opened =
      engine_.Transform(CNGManager::Direction::kDecrypt, file_iv_, window.data(),
                        window.length, window.length, true, plain);
  if (!opened.done()) {
    return opened;
  }
  if (const Outcome taken = TakeTrailer(window.data(), 0, plain); !taken.done()) {
    return taken;
  }
  window.length = static_cast<std::size_t>(content_);
  return {};
}

bool UnsealCodec::Agrees(const Window& window) const {
  const std::uint64_t begin = std::max(taken_, tail_at_);
  const std::uint64_t end =
      std::min<std::uint64_t>(taken_ + window.length, tail_at_ + tail_length_);
  return begin >= end || std::memcmp(window.data() + (begin - taken_),
                                     tail_.data() + (begin - tail_at_), end - begin) == 0;
}

Outcome UnsealCodec::OpenStreamed(Window& window) {
  const bool agrees = Agrees(window);
  taken_ += window.length;
  if (!agrees) {
    return {Cause::kSourceChanged, 0};
  }
  // The next window's IV is this one's last ciphertext block, which the
  // decryption in place is about to overwrite.
  std::array<std::uint8_t, kIvLength> next{};
  if (window.length >= kCipherBlock) {
    std::memcpy(next.data(), window.data() + window.length - kCipherBlock, kIvLength);
  }
  std::size_t written = 0;
  const Outcome opened =
      engine_.Transform(CNGManager::Direction::kDecrypt, chain_, window.data(),
                        window.length, window.length, window.last, written);
  if (!opened.done()) {
    return opened;
  }
  chain_ = next;
  // The trailer is not content: what the tail check counted is all that goes.
  window.length =
      static_cast<std::size_t>(std::min<std::uint64_t>(written, content_ - given_));
  given_ += window.length;
  // Its padding moved: the file changed since its tail was checked.
  return window.last && given_ != content_ ? Outcome{Cause::kSourceChanged, 0}
                                           : Outcome{};
}

}  // namespace mirdcng
