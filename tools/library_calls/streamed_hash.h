// The reproducible seal's IV, derived by the mirdcng command before the
// engine seals (CodecOptions::iv): a measured source is read through the
// IV's hash a chunk at a time, its chunks read where they lie, then set back
// for the cipher: read twice but never held whole. A source that cannot be
// read twice is held whole by the seal, which derives its IV through
// HeldIv.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_STREAMED_HASH_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_STREAMED_HASH_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "fileops/core.h"

namespace mirdcng {

// DeriveStreamed reads `source`, a file read at places, from where its
// reading stands to its end through the hash of a derived IV
// (tools/library_calls/derived_iv.h), with the engine's tag after it, and
// gives `options` the IV (CodecOptions::iv) for the seal that follows; its
// reading is not moved. It refuses what the seal refuses (with
// options.marked), in the same order; fails as kSourceChanged when the
// source is no longer as it was opened, and as kCipherFailed when a call of
// the hash does. Its chunks run through options.pump, or serially when it is
// null.
[[nodiscard]] Outcome DeriveStreamed(CNGManager& engine,
                                     const platform::ReadableFile& source,
                                     CodecOptions& options);

// HeldIv derives the IV of a source the seal holds whole, S in one piece.
class HeldIv final : public IvDerivation {
 public:
  [[nodiscard]] bool Derive(std::span<const std::uint8_t> hashed,
                            std::span<std::uint8_t, kIvLength> out) const override;
};

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_STREAMED_HASH_H_
