// The two-pass transform that every operation drives the cipher through:
// block length, IV buffer, a size query, then the transform itself, in the
// buffer that holds the input; and the IV a seal starts from.
#include <cstring>

#include "engine/cng_manager.h"

namespace mirdcng {
namespace {

// A ciphertext that is not a whole number of blocks, or whose padding is
// wrong, is the file's fault; any other status is the cipher's.
Outcome CauseOf(NTSTATUS status) {
  return {status == STATUS_INVALID_BUFFER_SIZE || status == STATUS_DATA_ERROR
              ? Cause::kMalformed
              : Cause::kCipherFailed,
          0};
}

}  // namespace

Outcome CNGManager::QueryBlockLength(ULONG& length) {
  const bool answered =
      BCryptGetProperty(algorithm.get(), BCRYPT_BLOCK_LENGTH,
                        reinterpret_cast<PUCHAR>(&length), sizeof(ULONG), &resultLength,
                        0) == STATUS_SUCCESS;
  return answered && length == kIvLength ? Outcome{} : Outcome{Cause::kCipherFailed, 0};
}

Outcome CNGManager::AllocateIvs() {
  if (iv && ivCopy) {
    return {};
  }
  if (const Outcome queried = QueryBlockLength(blockLength); !queried.done()) {
    return queried;
  }
  iv = HeapBlock::Allocate(blockLength, HeapBlock::Wipe::kYes);
  ivCopy = HeapBlock::Allocate(blockLength, HeapBlock::Wipe::kYes);
  return iv && ivCopy ? Outcome{} : Outcome{Cause::kOutOfMemory, 0};
}

Outcome CNGManager::Transform(Direction direction,
                              std::span<const std::uint8_t, kIvLength> from,
                              std::uint8_t* data, std::size_t length, std::size_t room,
                              bool padded, std::size_t& written) {
  if (const Outcome ready = AllocateIvs(); !ready.done()) {
    return ready;
  }
  std::memcpy(iv.get(), from.data(), kIvLength);
  const bool encrypt = direction == Direction::kEncrypt;
  // The views last as long as the transform: its input, then its output.
  (encrypt ? plainText : cipherText) = data;
  (encrypt ? plainLength : cipherLength) = static_cast<ULONG>(length);
  ULONG& output = encrypt ? cipherLength : plainLength;
  const Outcome done = RunPasses(direction, data, static_cast<ULONG>(length), room,
                                 output, padded ? BCRYPT_BLOCK_PADDING : 0);
  written = output;
  plainText = nullptr;
  cipherText = nullptr;
  return done;
}

Outcome CNGManager::RunPasses(Direction direction, PUCHAR data, ULONG input_length,
                              std::size_t room, ULONG& output_length, ULONG flags) {
  // A key that was never made for want of memory for its object (the size
  // was known, the block was not had) fails as what it is.
  if (!key && !keyObject && keyObjectLength != 0) {
    return {Cause::kOutOfMemory, 0};
  }
  const auto cipher = direction == Direction::kEncrypt ? BCryptEncrypt : BCryptDecrypt;
  ULONG size = 0;
  NTSTATUS status = cipher(key.get(), data, input_length, nullptr, iv.get(), blockLength,
                           nullptr, 0, &size, flags);
  if (status != STATUS_SUCCESS) {
    return CauseOf(status);
  }
  // The callers' buffers have room for the padding that encryption adds, and
  // decryption gives no more than it takes: an answer beyond that is the
  // cipher's fault, and nothing is written past the buffer.
  if (size > room) {
    return {Cause::kCipherFailed, 0};
  }
  // Input and output are one buffer: both cipher APIs allow exactly that, an
  // output equal to the input (an overlap by any other offset they do not).
  status = cipher(key.get(), data, input_length, nullptr, iv.get(), blockLength, data,
                  size, &output_length, flags);
  return status == STATUS_SUCCESS ? Outcome{} : CauseOf(status);
}

Outcome CNGManager::RandomIv(std::array<std::uint8_t, kIvLength>& out) {
  if (const Outcome ready = AllocateIvs(); !ready.done()) {
    return ready;
  }
  if (BCryptGenRandom(nullptr, ivCopy.get(), blockLength,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != STATUS_SUCCESS) {
    return {Cause::kCipherFailed, 0};
  }
  std::memcpy(out.data(), ivCopy.get(), kIvLength);
  return {};
}

}  // namespace mirdcng
