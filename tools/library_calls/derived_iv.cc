#include "tools/library_calls/derived_iv.h"

#include <cstring>
#include <limits>

#include "engine/cng_handles.h"
#include "engine/heap_block.h"
#include "platform/cng/cng.h"

namespace mirdcng {
namespace {

using Block = std::array<std::uint8_t, kIvLength>;

// A key and the object it lives in: the key is destroyed first.
struct OwnedKey {
  HeapBlock object;
  KeyHandle handle;
};

// OpenAes opens an "AES" provider whose keys take the chaining `mode`.
bool OpenAes(AlgorithmHandle& provider, const wchar_t* mode, ULONG mode_size) {
  if (BCryptOpenAlgorithmProvider(provider.out(), BCRYPT_AES_ALGORITHM, nullptr, 0) !=
      STATUS_SUCCESS) {
    provider.Forget();
    return false;
  }
  return BCryptSetProperty(provider.get(), BCRYPT_CHAINING_MODE,
                           reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                           mode_size, 0) == STATUS_SUCCESS;
}

bool MakeKey(const AlgorithmHandle& provider, const Block& secret, OwnedKey& key) {
  ULONG length = 0;
  ULONG written = 0;
  if (BCryptGetProperty(provider.get(), BCRYPT_OBJECT_LENGTH,
                        reinterpret_cast<PUCHAR>(&length), sizeof length, &written,
                        0) != STATUS_SUCCESS) {
    return false;
  }
  key.object = HeapBlock::Allocate(length, HeapBlock::Wipe::kYes);
  if (!key.object) {
    return false;
  }
  Block copy = secret;  // the call takes a writable secret; it only reads it
  const bool made =
      BCryptGenerateSymmetricKey(provider.get(), key.handle.out(), key.object.get(),
                                 length, copy.data(), kIvLength, 0) == STATUS_SUCCESS;
  SecureZeroMemory(copy.data(), copy.size());
  if (!made) {
    key.handle.Forget();
  }
  return made;
}

// EncryptBlock runs the block cipher on `block` in place: CBC from a zero IV
// over one block is exactly that.
bool EncryptBlock(const OwnedKey& key, std::uint8_t* block) {
  Block chain{};
  ULONG written = 0;
  return BCryptEncrypt(key.handle.get(), block, kIvLength, nullptr, chain.data(),
                       kIvLength, block, kIvLength, &written, 0) == STATUS_SUCCESS &&
         written == kIvLength;
}

// Gmac writes GMAC under `key` (a GCM key) of `hashed` into `tag`.
bool Gmac(const OwnedKey& key, std::span<const std::uint8_t> hashed, std::uint8_t* tag) {
  auto nonce = kIvNonce;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = nonce.data();
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = const_cast<PUCHAR>(hashed.data());
  info.cbAuthData = static_cast<ULONG>(hashed.size());
  info.pbTag = tag;
  info.cbTag = kIvLength;
  // Nothing is encrypted, but through real buffers: a null output is only a
  // question for the output's size, which computes no tag.
  UCHAR none[1] = {};
  ULONG written = 0;
  return BCryptEncrypt(key.handle.get(), none, 0, &info, nullptr, 0, none, 0, &written,
                       0) == STATUS_SUCCESS;
}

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

// EncryptOnce runs the block cipher under `secret` on `block` in place,
// through a key of its own: a provider may keep a CBC key's chain in the key
// (Wine's does), and each block here must start from a zero IV.
bool EncryptOnce(const AlgorithmHandle& cbc, const Block& secret, std::uint8_t* block) {
  OwnedKey key;
  return MakeKey(cbc, secret, key) && EncryptBlock(key, block);
}

}  // namespace

// Keys holds what every piece and the end take: K itself, the providers its
// keys are made from, and K's hash key H = AES_K(0) and the mask AES_K(J0) that each
// GMAC adds, J0 being the nonce and a counter of 1.
struct IvHash::Keys {
  AlgorithmHandle cbc;
  AlgorithmHandle gcm;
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
  k.ready = OpenAes(k.cbc, BCRYPT_CHAIN_MODE_CBC, sizeof(BCRYPT_CHAIN_MODE_CBC)) &&
            OpenAes(k.gcm, BCRYPT_CHAIN_MODE_GCM, sizeof(BCRYPT_CHAIN_MODE_GCM)) &&
            EncryptOnce(k.cbc, kFixedKey, k.k.data()) &&
            EncryptOnce(k.cbc, k.k, k.h.data()) && EncryptOnce(k.cbc, k.k, k.mask.data());
}

IvHash::~IvHash() = default;

bool IvHash::Ready() const { return keys_->ready; }

bool IvHash::Hash(std::span<const std::uint8_t> piece, PieceHash& out) const {
  out.length = piece.size();
  OwnedKey key;  // its own: a key is used by one thread at a time
  return keys_->ready && piece.size() <= std::numeric_limits<ULONG>::max() &&
         MakeKey(keys_->gcm, keys_->k, key) && Gmac(key, piece, out.gmac.data());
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
  std::memcpy(iv.data(), tag.data(), kIvLength);
  SecureZeroMemory(tag.data(), tag.size());
  return EncryptOnce(keys_->cbc, keys_->k, iv.data());
}

bool DeriveIv(std::span<const std::uint8_t> hashed,
              std::span<std::uint8_t, kIvLength> iv) {
  const IvHash hash;
  PieceHash whole;
  return hash.Hash(hashed, whole) && hash.Finish({&whole, 1}, iv);
}

}  // namespace mirdcng
