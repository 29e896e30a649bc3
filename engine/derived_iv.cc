#include "engine/derived_iv.h"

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

}  // namespace

bool DeriveIv(std::span<const std::uint8_t> hashed,
              std::span<std::uint8_t, kIvLength> iv) {
  if (hashed.size() > std::numeric_limits<ULONG>::max()) {
    return false;
  }
  // Providers first, so that the keys made from them go before them.
  AlgorithmHandle cbc;
  AlgorithmHandle gcm;
  OwnedKey fixed;
  OwnedKey derived_cbc;
  OwnedKey derived_gcm;
  Block derived = kIvKeyLabel;
  const bool done =
      OpenAes(cbc, BCRYPT_CHAIN_MODE_CBC, sizeof(BCRYPT_CHAIN_MODE_CBC)) &&
      OpenAes(gcm, BCRYPT_CHAIN_MODE_GCM, sizeof(BCRYPT_CHAIN_MODE_GCM)) &&
      MakeKey(cbc, kFixedKey, fixed) && EncryptBlock(fixed, derived.data()) &&
      MakeKey(cbc, derived, derived_cbc) && MakeKey(gcm, derived, derived_gcm) &&
      Gmac(derived_gcm, hashed, iv.data()) && EncryptBlock(derived_cbc, iv.data());
  SecureZeroMemory(derived.data(), derived.size());
  return done;
}

}  // namespace mirdcng
