// The CNG stand-in's keys, which its CBC half (cng_openssl.cc) and the modes
// a build adds beyond CBC share. The library's build adds none
// (cng_cbc_only.cc): hosts load a cipher of CBC alone. The mirdcng command's
// adds GCM (cng_gcm.cc), whose tag its reproducible seals derive their IVs
// with.
#ifndef MIRDCNG_PLATFORM_CNG_STANDIN_KEY_H_
#define MIRDCNG_PLATFORM_CNG_STANDIN_KEY_H_

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/cng/cng.h"

namespace mirdcng::platform::standin {

inline constexpr ULONG kAesBlock = 16;
inline constexpr ULONG kAes128KeyLength = 16;
inline constexpr std::uint32_t kProviderMagic = 0x41455350;  // "AESP"
inline constexpr std::uint32_t kKeyMagic = 0x4145534B;       // "AESK"
inline constexpr std::uint32_t kDeadMagic = 0;
// EVP takes int lengths; larger buffers go through in whole-block chunks.
inline constexpr std::size_t kEvpChunk = std::size_t{1} << 30;

enum class Mode { kCbc, kGcm };

struct Provider {
  std::uint32_t magic = kProviderMagic;
  Mode mode = Mode::kCbc;  // that of the keys made next
};

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// A key keeps its secret, and keys each EVP context the first time a call
// needs it, once: later calls only set their IV (their nonce, for a GCM key,
// which has an encrypting one alone). A key that only ever decrypts, as the
// stream factory's does, never pays for the encrypting one. A key is used by
// one thread at a time, as on Windows.
struct Key {
  Mode mode = Mode::kCbc;
  std::array<UCHAR, kAes128KeyLength> secret{};
  CipherContext encrypt;
  CipherContext decrypt;

  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

// Encrypting is `key`'s encrypting context, keyed the first time it is asked
// for; null when it cannot be made (cng_openssl.cc).
EVP_CIPHER_CTX* Encrypting(Key& key);

// AsProvider and AsKey are the provider and the key a handle stands for;
// null for any other handle, a destroyed one included (cng_openssl.cc).
Provider* AsProvider(BCRYPT_HANDLE handle);
Key* AsKey(BCRYPT_HANDLE handle);

// What a build adds beyond CBC, defined once in each build's own file:
// OtherCipher is the EVP cipher of a mode beyond CBC; EncryptOther is
// BCryptEncrypt with a key of it (cng.h has what each mode takes). A build
// that has such a mode also brings BCryptSetProperty, the one way to ask
// for it; the library's has neither (cng_cbc_only.cc).
const EVP_CIPHER* OtherCipher(Mode mode);
NTSTATUS EncryptOther(Key& key, PUCHAR input, ULONG input_len, PVOID padding_info,
                      PUCHAR iv, PUCHAR output, ULONG output_len, ULONG* result,
                      ULONG flags);

}  // namespace mirdcng::platform::standin

#endif  // MIRDCNG_PLATFORM_CNG_STANDIN_KEY_H_
