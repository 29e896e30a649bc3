// CodecOptions: the choices of one seal or unseal beyond its engine and tag,
// as a plain value that the codecs and the readings that feed them take. The
// exports take the defaults: a fresh random IV, a marked source refused, the
// trailer compared with the tag, the chunks moved serially on the caller's
// thread. The mirdcng command chooses others (a derived IV for reproducible
// seals, a pump with threads, a marked source sealed on its word).
#ifndef MIRDCNG_ENGINE_CODEC_OPTIONS_H_
#define MIRDCNG_ENGINE_CODEC_OPTIONS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/chunk_pump.h"
#include "engine/container_format.h"

namespace mirdcng {

// What a seal does with a source (and tag) that begins with the marker:
// refuses it as a container already (the exports, always, so that sealing
// never stacks), or seals it as it is (a plain file that the format cannot
// tell from a damaged container, on the caller's word).
enum class Marked { kRefuse, kSeal };

// What an unseal does with a container's tag trailer: compare it with the
// engine's tag, or drop it by its length alone (the pipe's road).
enum class Trailer { kMatch, kDrop };

// IvDerivation derives a seal's IV from S: the tag's length (one byte), the
// source and the tag, in one piece; false when it cannot.
class IvDerivation {
 public:
  virtual ~IvDerivation() = default;
  [[nodiscard]] virtual bool Derive(std::span<const std::uint8_t> hashed,
                                    std::span<std::uint8_t, kIvLength> out) const = 0;
};

struct CodecOptions {
  // The IV every seal takes, where the caller derived it beforehand; else
  // one derived by `derive_iv` from S in one piece (the source is then sealed
  // whole), else a fresh one from the system's generator.
  std::optional<std::array<std::uint8_t, kIvLength>> iv;
  const IvDerivation* derive_iv = nullptr;  // the caller's; outlives the call
  Marked marked = Marked::kRefuse;
  Trailer trailer = Trailer::kMatch;
  // Moves a streamed file's chunks (null: serially, on the caller's
  // thread); the caller's, outliving the call.
  ChunkPump* pump = nullptr;
  // The most each chunk of a streamed file reads. REQUIRES: a multiple of
  // 16, from 16 up. The container is the same at every size.
  std::size_t chunk_bytes = kChunkBytes;

  // DerivesIv says whether a seal takes its IV from the whole of S.
  bool DerivesIv() const { return derive_iv != nullptr && !iv; }
};

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_CODEC_OPTIONS_H_
