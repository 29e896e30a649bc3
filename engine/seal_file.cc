// CNGManager::Seal: a whole source and its tag, encrypted under a fresh IV (or, for
// the command's reproducible seals, one the caller derived from both) into the container
// layout; the one piece that cng_77x's file and stream roads and the
// command's share, beside Unseal (engine/unseal_file.cc).
//
// The source is read whole and closed before any cryptographic step. The
// file is held once: read into its block behind room for the header,
// encrypted there, and written from there as the whole container.
#include <cstring>
#include <utility>

#include "engine/cng_manager.h"
#include "engine/unchanged_source.h"
#include "engine/whole_file.h"
#include "platform/files/share_open.h"

namespace mirdcng {

bool CNGManager::Seal(platform::Opened source, HeldFile& held) {
  if (!TakeSource(source, held)) {
    return false;
  }
  // A longer tag would be stored with only the low 8 bits of its length, and
  // its container could never be decrypted.
  if (TagTooLong(tag.size())) {
    return Fail(Cause::kTagTooLong);
  }
  if (!ReadPlaintext(std::move(source), held) || !EncryptHeld(held)) {
    return false;
  }
  PUCHAR head = held.block.get();
  head[kMarkerOffset] = kContainerMarker;
  head[kTagLengthOffset] = static_cast<std::uint8_t>(tag.size());
  // The cipher leaves the last ciphertext block in iv; the file records the
  // IV as it was.
  std::memcpy(head + kIvOffset, ivCopy.get(), kIvLength);
  held.state = HeldFile::State::kSealed;
  return true;
}

bool CNGManager::ReadPlaintext(platform::Opened source, HeldFile& held) {
  // The plaintext count is what was read, not what was measured; a source
  // that changed while it was read fails. Its limit keeps every container
  // written below 2^31 bytes, so that it can be read back. Behind the
  // source: the tag, and a block of padding at most.
  const Outcome read =
      ReadWholeFile(source.file.get(), Room{kHeaderLength, tag.size() + kCipherBlock},
                    kMaxSealedBytes - tag.size(), source.size, held.block,
                    held.source_length, source.state ? End::kMeasured : End::kFound);
  if (!Record(read.done() ? Unchanged(source) : read)) {
    return false;
  }
  const std::span<std::uint8_t> plaintext(held.block.get() + kHeaderLength,
                                          held.source_length + tag.size());
  std::memcpy(plaintext.data() + held.source_length, tag.data(), tag.size());
  const Outcome refused = SealRefusal(plaintext, markedSource);
  return refused.done() || Record(refused);
}

bool CNGManager::EncryptHeld(HeldFile& held) {
  plainText = held.block.get() + kHeaderLength;
  plainLength = static_cast<ULONG>(held.source_length + tag.size());
  if (!AllocateIvs() || !MakeIv()) {
    return false;
  }
  std::memcpy(ivCopy.get(), iv.get(), blockLength);
  if (!RunPasses(Direction::kEncrypt, plainText, plainLength,
                 held.block.size() - kHeaderLength, blockLength, cipherLength,
                 resultLength)) {
    return false;
  }
  // The plaintext is gone: the ciphertext lies where it was.
  cipherText = std::exchange(plainText, nullptr);
  held.cipher_length = cipherLength;
  return true;
}

bool CNGManager::AllocateIvs() {
  if (!QueryBlockLength(blockLength)) {
    return false;
  }
  iv = HeapBlock::Allocate(blockLength, HeapBlock::Wipe::kYes);
  ivCopy = HeapBlock::Allocate(blockLength, HeapBlock::Wipe::kYes);
  return (iv && ivCopy) || Fail(Cause::kOutOfMemory);
}

bool CNGManager::MakeIv() {
  // A source hashed before the seal began (one read twice, or met by a
  // destination that must be written in place once streaming began) comes
  // with its IV.
  if (givenIv_) {
    std::memcpy(iv.get(), givenIv_->data(), kIvLength);
    return true;
  }
  if (ivOfContent_ == nullptr) {
    return BCryptGenRandom(nullptr, iv.get(), blockLength,
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == STATUS_SUCCESS ||
           Fail(Cause::kCipherFailed);
  }
  // What is hashed lies in one piece: the tag length, as the header records
  // it, in the header's last byte (the IV's, written after), right before the
  // source and the tag that the cipher takes next.
  PUCHAR hashed = plainText - 1;
  *hashed = static_cast<std::uint8_t>(tag.size());
  return ivOfContent_->Derive({hashed, std::size_t{plainLength} + 1},
                              std::span<std::uint8_t, kIvLength>(iv.get(), kIvLength)) ||
         Fail(Cause::kCipherFailed);
}

}  // namespace mirdcng
