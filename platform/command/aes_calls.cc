#include "platform/command/aes_calls.h"

#include <limits>

#include "platform/memory/heap_block.h"

namespace mirdcng::platform {
namespace {

// A key and the object it lives in: the key is destroyed first.
struct OwnedKey {
  HeapBlock object;
  KeyHandle handle;
};

// OpenAes opens an "AES" provider whose keys take the chaining `mode`.
void OpenAes(AlgorithmHandle& provider, const wchar_t* mode, ULONG mode_size) {
  if (BCryptOpenAlgorithmProvider(provider.out(), BCRYPT_AES_ALGORITHM, nullptr, 0) !=
      STATUS_SUCCESS) {
    provider.Forget();
    return;
  }
  if (BCryptSetProperty(provider.get(), BCRYPT_CHAINING_MODE,
                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)), mode_size,
                        0) != STATUS_SUCCESS) {
    provider.Reset();
  }
}

bool MakeKey(const AlgorithmHandle& provider, const AesBlock& secret, OwnedKey& key) {
  ULONG length = 0;
  ULONG written = 0;
  if (!provider || BCryptGetProperty(provider.get(), BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<PUCHAR>(&length), sizeof length,
                                     &written, 0) != STATUS_SUCCESS) {
    return false;
  }
  key.object = HeapBlock::Allocate(length, HeapBlock::Wipe::kYes);
  if (!key.object) {
    return false;
  }
  AesBlock copy = secret;  // the call takes a writable secret; it only reads it
  const bool made =
      BCryptGenerateSymmetricKey(provider.get(), key.handle.out(), key.object.get(),
                                 length, copy.data(), static_cast<ULONG>(copy.size()),
                                 0) == STATUS_SUCCESS;
  SecureZeroMemory(copy.data(), copy.size());
  if (!made) {
    key.handle.Forget();
  }
  return made;
}

}  // namespace

AesCalls::AesCalls() {
  OpenAes(cbc_, BCRYPT_CHAIN_MODE_CBC, sizeof(BCRYPT_CHAIN_MODE_CBC));
  OpenAes(gcm_, BCRYPT_CHAIN_MODE_GCM, sizeof(BCRYPT_CHAIN_MODE_GCM));
}

bool AesCalls::EncryptBlock(const AesBlock& key, AesBlock& block) const {
  // CBC from a zero IV over one block is the block cipher itself.
  OwnedKey made;
  AesBlock chain{};
  ULONG written = 0;
  return MakeKey(cbc_, key, made) &&
         BCryptEncrypt(made.handle.get(), block.data(), static_cast<ULONG>(block.size()),
                       nullptr, chain.data(), static_cast<ULONG>(chain.size()),
                       block.data(), static_cast<ULONG>(block.size()), &written,
                       0) == STATUS_SUCCESS &&
         written == block.size();
}

bool AesCalls::Gmac(const AesBlock& key, std::span<const std::uint8_t, 12> nonce,
                    std::span<const std::uint8_t> data, AesBlock& tag) const {
  OwnedKey made;
  if (data.size() > std::numeric_limits<ULONG>::max() || !MakeKey(gcm_, key, made)) {
    return false;
  }
  std::array<std::uint8_t, 12> nonce_copy{};
  std::copy(nonce.begin(), nonce.end(), nonce_copy.begin());
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = nonce_copy.data();
  info.cbNonce = static_cast<ULONG>(nonce_copy.size());
  info.pbAuthData = const_cast<PUCHAR>(data.data());
  info.cbAuthData = static_cast<ULONG>(data.size());
  info.pbTag = tag.data();
  info.cbTag = static_cast<ULONG>(tag.size());
  // Nothing is encrypted, but through real buffers: a null output is only a
  // question for the output's size, which computes no tag.
  UCHAR none[1] = {};
  ULONG written = 0;
  return BCryptEncrypt(made.handle.get(), none, 0, &info, nullptr, 0, none, 0, &written,
                       0) == STATUS_SUCCESS;
}

}  // namespace mirdcng::platform
