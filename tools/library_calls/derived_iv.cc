#include "tools/library_calls/derived_iv.h"

#include <cstring>

#include "platform/command/aes_calls.h"

namespace mirdcng {
namespace {

using Block = platform::AesBlock;

// The block arithmetic of GCM's field, GF(2^128) with its bits reflected
// (x^0 is the first byte's high bit) modulo x^128 + x^7 + x^2 + x + 1.
// Branch-free: the masks take what the bits of a hashed file would steer.
struct Element {
  std::uint64_t high = 0;  // bytes 0-7, big-endian
  std::uint64_t low = 0;   // bytes 8-15

  static Element Of(const Block& block) {
    Element e;
    for (std::size_t i = 0; i < 8; ++i) {
      e.high = (e.high << 8) | block[i];
      e.low = (e.low << 8) | block[8 + i];
    }
    return e;
  }
  Block ToBlock() const {
    Block block{};
    for (std::size_t i = 0; i < 8; ++i) {
      block[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
      block[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return block;
  }
  Element operator^(const Element& other) const {
    return {high ^ other.high, low ^ other.low};
  }
};

constexpr Element kOne{std::uint64_t{1} << 63, 0};

Element Times(const Element& x, Element v) {
  Element z;
  for (int i = 0; i < 128; ++i) {
    const std::uint64_t word = i < 64 ? x.high : x.low;
    const std::uint64_t take = 0 - ((word >> (63 - i % 64)) & 1);
    z.high ^= v.high & take;
    z.low ^= v.low & take;
    const std::uint64_t carry = 0 - (v.low & 1);
    v.low = (v.low >> 1) | (v.high << 63);
    v.high = (v.high >> 1) ^ (carry & 0xE100000000000000ULL);
  }
  return z;
}

Element Power(Element h, std::uint64_t n) {
  Element result = kOne;
  for (; n != 0; n >>= 1) {
    if ((n & 1) != 0) {
      result = Times(result, h);
    }
    h = Times(h, h);
  }
  return result;
}

// LengthBlock is GHASH's last block for `length` bytes of authenticated data
// and nothing encrypted.
Element LengthBlock(std::uint64_t length) { return {length * 8, 0}; }

}  // namespace

// Keys holds what every piece and the end take: K itself, the providers its
// keys are made from, and K's hash key H = AES_K(0) and the mask AES_K(J0) that each
// GMAC adds, J0 being the nonce and a counter of 1.
struct IvHash::Keys {
  platform::AesCalls aes;
  Block k = kIvKeyLabel;
  Block h{};
  Block mask{};
  bool ready = false;

  ~Keys() {
    SecureZeroMemory(k.data(), k.size());
    SecureZeroMemory(h.data(), h.size());
    SecureZeroMemory(mask.data(), mask.size());
  }
};

IvHash::IvHash() : keys_(std::make_unique<Keys>()) {
  Keys& k = *keys_;
  std::memcpy(k.mask.data(), kIvNonce.data(), kIvNonce.size());
  k.mask[kIvLength - 1] = 1;
  k.ready = k.aes.ready() && k.aes.EncryptBlock(kFixedKey, k.k) &&
            k.aes.EncryptBlock(k.k, k.h) && k.aes.EncryptBlock(k.k, k.mask);
}

IvHash::~IvHash() = default;

bool IvHash::Ready() const { return keys_->ready; }

bool IvHash::Hash(std::span<const std::uint8_t> piece, PieceHash& out) const {
  out.length = piece.size();
  return keys_->ready && keys_->aes.Gmac(keys_->k, kIvNonce, piece, out.gmac);
}

bool IvHash::Finish(std::span<const PieceHash> pieces,
                    std::span<std::uint8_t, kIvLength> iv) const {
  if (!keys_->ready) {
    return false;
  }
  // GHASH over S is each piece's GHASH (its GMAC without the mask, without
  // its own length block) times H to the power of the blocks after it, with
  // S's length block at the end: Horner's rule, piece by piece. Pieces
  // mostly share one length: its power is kept.
  const Element h = Element::Of(keys_->h);
  const Element mask = Element::Of(keys_->mask);
  Element sum;
  std::uint64_t total = 0;
  std::uint64_t blocks = ~std::uint64_t{0};
  Element step;
  for (const PieceHash& piece : pieces) {
    if (const std::uint64_t n = (piece.length + 15) / 16; n != blocks) {
      blocks = n;
      step = Power(h, n);
    }
    sum = Times(sum, step) ^ Element::Of(piece.gmac) ^ mask ^
          Times(LengthBlock(piece.length), h);
    total += piece.length;
  }
  Block tag = (sum ^ Times(LengthBlock(total), h) ^ mask).ToBlock();
  const bool made = keys_->aes.EncryptBlock(keys_->k, tag);
  std::memcpy(iv.data(), tag.data(), kIvLength);
  SecureZeroMemory(tag.data(), tag.size());
  return made;
}

bool DeriveIv(std::span<const std::uint8_t> hashed,
              std::span<std::uint8_t, kIvLength> iv) {
  const IvHash hash;
  PieceHash whole;
  return hash.Hash(hashed, whole) && hash.Finish({&whole, 1}, iv);
}

}  // namespace mirdcng
