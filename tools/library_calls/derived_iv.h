// DeriveIv: the IV of a reproducible seal, a keyed hash of what is sealed, so
// that the same file and tag give the same container byte for byte and files
// that differ anywhere get unrelated IVs. The library's own calls never use
// it: each of their seals takes a fresh random IV. Only the mirdcng command's
// `encrypt --reproducible` does.
//
// The derivation (docs/assets.md shows it with standard tools):
//
//   K  = AES-128_kFixedKey(kIvKeyLabel)                 one block, as ECB
//   S  = tag length (1 byte) || source bytes || tag bytes
//   T  = GMAC_K(nonce kIvNonce, S): AES-128-GCM under K, S as the
//        authenticated data, nothing encrypted, the whole 16-byte tag
//   IV = AES-128_K(T)                                   one block, as ECB
//
// GHASH alone is linear in S; the last block cipher call makes the IV of any
// changed S look unrelated to the old one. That linearity also lets S be
// hashed in pieces, each piece's GMAC apart (by CNG, at its speed) and the
// pieces joined in S's order by a few multiplications in GCM's field: a
// file streams through the hash as it streams through the cipher, and two
// threads may hash pieces at once. Whoever compares two containers
// learns whether they hold the same source and tag, and nothing else that
// the key, which ships in the library, does not give away already.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_DERIVED_IV_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_DERIVED_IV_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "fileops/core.h"

namespace mirdcng {

// The block encrypted under kFixedKey into K: ASCII "mirdcng repro-iv".
inline constexpr std::array<std::uint8_t, 16> kIvKeyLabel = {
    'm', 'i', 'r', 'd', 'c', 'n', 'g', ' ', 'r', 'e', 'p', 'r', 'o', '-', 'i', 'v'};

// GMAC's nonce: ASCII "mirdcng-gmac".
inline constexpr std::array<std::uint8_t, 12> kIvNonce = {'m', 'i', 'r', 'd', 'c', 'n',
                                                          'g', '-', 'g', 'm', 'a', 'c'};

// PieceHash is what one piece of S contributes: its GMAC under K, alone,
// and its length.
struct PieceHash {
  std::array<std::uint8_t, kIvLength> gmac{};
  std::uint64_t length = 0;
};

// IvHash derives the IV of an S given in pieces. Every piece but the last
// must be a whole number of 16-byte blocks long. Pieces may be hashed on
// several threads at once: each is hashed under a key of its own.
class IvHash {
 public:
  IvHash();
  ~IvHash();
  IvHash(const IvHash&) = delete;
  IvHash& operator=(const IvHash&) = delete;

  // Ready reports whether every provider and key could be had.
  [[nodiscard]] bool Ready() const;

  // Hash puts the GMAC of `piece` (below 4 GiB) into `out`. False when a
  // CNG call fails.
  [[nodiscard]] bool Hash(std::span<const std::uint8_t> piece, PieceHash& out) const;

  // Finish writes into `iv` the IV of the S that `pieces` make, in order.
  // False when a CNG call fails.
  [[nodiscard]] bool Finish(std::span<const PieceHash> pieces,
                            std::span<std::uint8_t, kIvLength> iv) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
};

// DeriveIv writes into `iv` the IV derived from `hashed`, which is S above,
// in one piece. Returns false, with `iv` unspecified, when a CNG call fails,
// memory runs out, or `hashed` is 4 GiB or more.
[[nodiscard]] bool DeriveIv(std::span<const std::uint8_t> hashed,
                            std::span<std::uint8_t, kIvLength> iv);

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_DERIVED_IV_H_
