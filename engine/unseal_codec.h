// UnsealCodec: one unseal, as state over buffers.
//
// It is told a container's first bytes (Head) and its ciphertext's length
// (Begin), then given the ciphertext in windows (engine/window.h), in order,
// and turns each where it lies into content. The tag trailer is not content:
// it is compared with the engine's tag (Trailer::kMatch) or dropped by its
// length alone (kDrop). Two ways to feed it:
//
//   whole: the ciphertext is one window, the last; its trailer is taken from
//     its end once it is decrypted.
//   streamed: the ciphertext's last blocks come first (Tail, CheckTail), so
//     that the padding and the trailer are checked before any content is
//     given out; then every window from the first, each of which must agree
//     with those blocks as they were checked, or the source changed between
//     the two readings (kSourceChanged).
#ifndef MIRDCNG_ENGINE_UNSEAL_CODEC_H_
#define MIRDCNG_ENGINE_UNSEAL_CODEC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/cng_manager.h"
#include "engine/codec_options.h"
#include "engine/container_format.h"
#include "engine/window.h"
#include "platform/outcome.h"

namespace mirdcng {

class UnsealCodec {
 public:
  UnsealCodec(CNGManager& engine, const CodecOptions& options)
      : engine_(engine), trailer_(options.trailer) {}

  // Head takes a file's first bytes (a header's, or fewer where the file
  // ends): kNotEncrypted for no container, kMalformed for one cut short
  // within its header.
  [[nodiscard]] Outcome Head(std::span<const std::uint8_t> head);

  // Begin takes the ciphertext's length, once known, and refuses in this
  // order: a trailer that no empty tag matches (kTagMismatch, before any
  // decryption), a length that is no whole layout (kMalformed), a cipher that
  // cannot start.
  [[nodiscard]] Outcome Begin(std::uint64_t cipher_length);

  // The most blocks a tail check decrypts: one for the padding at most,
  // sixteen more for a 255-byte trailer, and the one before them.
  static constexpr std::size_t kTailBlocks = 18;

  // TailSpan is where a tail check's blocks lie in the ciphertext: `length`
  // bytes from `at`, after `before` bytes of the block before them, their IV
  // (none when they are the whole ciphertext: the header's IV is theirs).
  struct TailSpan {
    std::uint64_t at;
    std::size_t before;
    std::size_t length;
  };
  // Tail is the span of the last kTailBlocks blocks, all of them when fewer.
  TailSpan Tail() const;

  // CheckTail takes the bytes of Tail(), `before` and `length`, as read, and
  // decrypts them where they lie: kMalformed for a trailer longer than the
  // plaintext, kTagMismatch for one that is not the tag, kCipherFailed for a
  // span of any other length. It then renews the engine's key
  // (CNGManager::RenewKey) for the windows' chain.
  [[nodiscard]] Outcome CheckTail(std::span<std::uint8_t> tail);

  // Open turns the window's ciphertext into content.
  [[nodiscard]] Outcome Open(Window& window);

  // content is the bytes of content in all, once the trailer was checked.
  std::uint64_t content() const { return content_; }
  // iv is the IV the header records, and trailer_length the length of the
  // trailer it gives.
  const std::array<std::uint8_t, kIvLength>& iv() const { return file_iv_; }
  std::size_t trailer_length() const { return trailer_length_; }

 private:
  Outcome OpenWhole(Window& window);
  Outcome OpenStreamed(Window& window);
  // TakeTrailer checks the trailer at the end of `plain` bytes of plaintext
  // at `data`, the first `before` bytes of it not at hand, and counts the
  // content.
  Outcome TakeTrailer(const std::uint8_t* data, std::uint64_t before, std::size_t plain);
  // Agrees says whether `window`, the ciphertext from byte at_ on, holds
  // what the tail check read where the two overlap.
  bool Agrees(const Window& window) const;

  CNGManager& engine_;
  Trailer trailer_;
  std::array<std::uint8_t, kIvLength> file_iv_{};
  std::size_t trailer_length_ = 0;
  std::uint64_t cipher_length_ = 0;
  std::uint64_t content_ = 0;
  // Streamed: the tail as it was read for the check (ciphertext), from
  // tail_at_ in the ciphertext; the chain; what was taken and given so far.
  bool tail_checked_ = false;
  std::array<std::uint8_t, (kTailBlocks + 1) * kCipherBlock> tail_{};
  std::uint64_t tail_at_ = 0;
  std::size_t tail_length_ = 0;
  std::array<std::uint8_t, kIvLength> chain_{};
  std::uint64_t taken_ = 0;
  std::uint64_t given_ = 0;
};

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_UNSEAL_CODEC_H_
