// SealCodec: one seal, as state over buffers.
//
// It is given the source in windows (engine/window.h), in the source's
// order, and turns each where it lies into the container's next bytes: the
// first gains the header before it, the last the tag trailer and the padding
// after it, and CBC chains from one window to the next. The whole source is
// one window, first and last; a stream is many, and the container is the
// same either way. It refuses, by the first bytes it is given, what no seal
// takes (SealRefusal).
//
// Room a window must have: kHeaderLength bytes before the first; after the
// last, the tag's length and one block. A window without it is refused
// (kCipherFailed), nothing written outside its buffer. A seal whose IV is
// derived from S (CodecOptions::DerivesIv) takes the whole source as one
// window, with a byte of room more before it.
#ifndef MIRDCNG_ENGINE_SEAL_CODEC_H_
#define MIRDCNG_ENGINE_SEAL_CODEC_H_

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/cng_manager.h"
#include "engine/codec_options.h"
#include "engine/container_format.h"
#include "engine/window.h"
#include "platform/outcome.h"

namespace mirdcng {

// SealRefusal is what a seal refuses by the first bytes of what it seals
// (the source, and the tag where the source ends there): a source, or an
// empty source's tag, that begins with the marker, unless `marked` lets it
// be sealed (an encrypted file is never encrypted twice, unless the caller
// vouches that it is plain); and nothing at all. kDone otherwise.
[[nodiscard]] Outcome SealRefusal(std::span<const std::uint8_t> first, Marked marked);

class SealCodec {
 public:
  SealCodec(CNGManager& engine, CodecOptions options)
      : engine_(engine), options_(std::move(options)) {}

  // Admits refuses, before a byte is read, what no seal of a source measured
  // at `size` bytes (-1: not measured) could take: a tag too long, then a
  // size too large.
  [[nodiscard]] Outcome Admits(std::int64_t size) const;

  // Seal turns the window's source bytes into the container's; on failure
  // the window holds nothing of use.
  [[nodiscard]] Outcome Seal(Window& window);

 private:
  // Start refuses what the first window's bytes make of the seal, and makes
  // the IV.
  Outcome Start(const Window& window);
  // MakeIv gives the seal's IV: the one the options give, or one derived
  // from `hashed` (S in one piece), or a fresh one.
  Outcome MakeIv(std::span<const std::uint8_t> hashed);

  CNGManager& engine_;
  CodecOptions options_;
  bool started_ = false;
  std::array<std::uint8_t, kIvLength> file_iv_{};
  std::array<std::uint8_t, kIvLength> chain_{};
};

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_SEAL_CODEC_H_
