// The CNG stand-in: the "AES" provider with AES-128 keys in CBC mode (and in
// the modes the build adds: standin_key.h), on OpenSSL's libcrypto (EVP, so
// AES-NI is used where the processor has it), and the system-preferred random
// generator on the kernel's (getrandom).
//
// It copies Windows' behaviour wherever the library can observe it: the
// statuses, size queries that leave the IV alone, the IV left holding the last
// ciphertext block, in-place operation, and a padding check of every pad byte.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/cng/cng.h"
#include "platform/cng/standin_key.h"
#include "platform/system/calls.h"

namespace {

using namespace mirdcng::platform::standin;  // NOLINT: the stand-in's own names

// A key lives in the caller's key object, as on Windows, and its handle is
// the start of that block. The block begins with a magic word, kept as raw
// bytes outside the Key so that it outlives it: BCryptDestroyKey marks the
// word dead after the Key is destroyed, and a destroyed handle then fails the
// check. The Key follows at the first suitably aligned byte, so
// "ObjectLength" includes room for that.
constexpr std::size_t kKeyOffset = sizeof(std::uint32_t);
constexpr ULONG kKeyObjectLength =
    static_cast<ULONG>(kKeyOffset + sizeof(Key) + alignof(Key) - 1);

std::uint32_t MagicOf(BCRYPT_HANDLE handle) {
  std::uint32_t magic = kDeadMagic;
  if (handle != nullptr) {
    std::memcpy(&magic, handle, sizeof magic);
  }
  return magic;
}

void SetMagic(BCRYPT_HANDLE handle, std::uint32_t magic) {
  std::memcpy(handle, &magic, sizeof magic);
}

// Where in the key object starting at `block` the Key is placed.
void* KeyPlace(void* block) {
  const auto after_magic = reinterpret_cast<std::uintptr_t>(block) + kKeyOffset;
  const std::uintptr_t aligned = (after_magic + alignof(Key) - 1) & ~(alignof(Key) - 1);
  return reinterpret_cast<void*>(aligned);
}

// The AES-128-CBC implementation, fetched once per process, as the platform's
// own provider resolves its algorithm once.
const EVP_CIPHER* Aes128Cbc() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  return cipher;
}

NTSTATUS WriteUlong(ULONG value, PUCHAR output, ULONG output_len, ULONG* result) {
  *result = sizeof(ULONG);
  if (output == nullptr) {
    return STATUS_SUCCESS;
  }
  if (output_len < sizeof(ULONG)) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(output, &value, sizeof value);
  return STATUS_SUCCESS;
}

// Keyed returns `context`, keyed with `key`'s secret for `encrypting` (or
// decrypting) the first time it is asked for; null when it cannot be made.
EVP_CIPHER_CTX* Keyed(const Key& key, CipherContext& context, bool encrypting) {
  if (context != nullptr) {
    return context.get();
  }
  CipherContext made(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* cipher = key.mode == Mode::kCbc ? Aes128Cbc() : OtherCipher(key.mode);
  if (made == nullptr || EVP_CipherInit_ex2(made.get(), cipher, key.secret.data(),
                                            nullptr, encrypting ? 1 : 0, nullptr) != 1) {
    return nullptr;
  }
  context = std::move(made);
  return context.get();
}

EVP_CIPHER_CTX* Decrypting(Key& key) { return Keyed(key, key.decrypt, false); }

}  // namespace

Provider* mirdcng::platform::standin::AsProvider(BCRYPT_HANDLE handle) {
  return MagicOf(handle) == kProviderMagic ? static_cast<Provider*>(handle) : nullptr;
}

Key* mirdcng::platform::standin::AsKey(BCRYPT_HANDLE handle) {
  return MagicOf(handle) == kKeyMagic ? std::launder(static_cast<Key*>(KeyPlace(handle)))
                                      : nullptr;
}

EVP_CIPHER_CTX* mirdcng::platform::standin::Encrypting(Key& key) {
  return Keyed(key, key.encrypt, true);
}

namespace {

// MakeKey builds a Key of `mode` at `place` with `secret`.
Key* MakeKey(void* place, Mode mode, const UCHAR* secret) {
  auto* key = new (place) Key;
  key->mode = mode;
  std::memcpy(key->secret.data(), secret, key->secret.size());
  return key;
}

// Runs whole blocks through a keyed context whose IV is already set. `out`
// may be `in` itself (the engine transforms in place): EVP allows that as
// long as the context holds no partial block from an earlier call, and with
// its padding off and whole blocks only it never does.
bool CbcBlocks(EVP_CIPHER_CTX* context, const UCHAR* in, UCHAR* out, std::size_t length) {
  while (length > 0) {
    const std::size_t step = std::min(length, kEvpChunk);
    int produced = 0;
    if (EVP_CipherUpdate(context, out, &produced, in, static_cast<int>(step)) != 1 ||
        static_cast<std::size_t>(produced) != step) {
      return false;
    }
    in += step;
    out += step;
    length -= step;
  }
  return true;
}

bool SetIv(EVP_CIPHER_CTX* context, const UCHAR* iv) {
  return EVP_CipherInit_ex2(context, nullptr, nullptr, iv, -1, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(context, 0) == 1;
}

// Checks shared by both directions; STATUS_SUCCESS when the call may go on.
NTSTATUS CheckCipherCall(Key* key, PUCHAR input, ULONG input_len, PUCHAR iv, ULONG iv_len,
                         ULONG* result, ULONG flags) {
  if (key == nullptr) {
    return STATUS_INVALID_HANDLE;
  }
  if (result == nullptr || (flags & ~BCRYPT_BLOCK_PADDING) != 0 ||
      (input == nullptr && input_len != 0) || iv == nullptr || iv_len != kAesBlock) {
    return STATUS_INVALID_PARAMETER;
  }
  return STATUS_SUCCESS;
}

// EncryptedSize gives the output size of an encryption of `input_len` bytes:
// the next whole block with padding (a whole block more when the input is
// whole), the input size without. False when there is none.
bool EncryptedSize(ULONG input_len, bool padded, ULONG* size) {
  if (!padded) {
    *size = input_len;
    return input_len % kAesBlock == 0;
  }
  *size = (input_len & ~(kAesBlock - 1)) + kAesBlock;
  return input_len <= std::numeric_limits<ULONG>::max() - kAesBlock;
}

// EncryptPaddedTail encrypts the last `tail` (0 to 15) bytes of the input with
// their PKCS#7 padding as one block. The tail is copied out before the block
// is written, so that the same buffer may serve as input and output.
bool EncryptPaddedTail(EVP_CIPHER_CTX* context, const UCHAR* tail_in, ULONG tail,
                       UCHAR* out) {
  UCHAR last[kAesBlock];
  std::memcpy(last, tail_in, tail);
  std::memset(last + tail, static_cast<int>(kAesBlock - tail), kAesBlock - tail);
  const bool ok = CbcBlocks(context, last, out, kAesBlock);
  SecureZeroMemory(last, sizeof last);
  return ok;
}

// PKCS#7: the last byte p must be 1..16 and the last p bytes must all be p.
// Every byte of the last block is looked at, whatever p is, so that the time
// taken does not depend on where the padding is wrong.
bool PaddingValid(const UCHAR* last_block, ULONG* pad) {
  const unsigned p = last_block[kAesBlock - 1];
  unsigned bad = static_cast<unsigned>(p == 0) | static_cast<unsigned>(p > kAesBlock);
  for (unsigned i = 0; i < kAesBlock; ++i) {
    const unsigned in_pad = static_cast<unsigned>(kAesBlock - i <= p);
    bad |= in_pad & static_cast<unsigned>(last_block[i] != p);
  }
  *pad = p;
  return bad == 0;
}

}  // namespace

NTSTATUS mirdcng::platform::standin::OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm,
                                                           LPCWSTR alg_id,
                                                           LPCWSTR implementation,
                                                           ULONG flags) {
  if (algorithm == nullptr || alg_id == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  if (flags != 0) {
    return STATUS_NOT_SUPPORTED;
  }
  if (implementation != nullptr || std::wcscmp(alg_id, BCRYPT_AES_ALGORITHM) != 0 ||
      Aes128Cbc() == nullptr) {
    return STATUS_NOT_FOUND;
  }
  auto* provider = new (std::nothrow) Provider;
  if (provider == nullptr) {
    return STATUS_NO_MEMORY;
  }
  *algorithm = provider;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
  Provider* provider = AsProvider(algorithm);
  if (provider == nullptr) {
    return STATUS_INVALID_HANDLE;
  }
  if (flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  delete provider;
  return STATUS_SUCCESS;
}

NTSTATUS mirdcng::platform::standin::GetProperty(BCRYPT_HANDLE object, LPCWSTR property,
                                                 PUCHAR output, ULONG output_len,
                                                 ULONG* result, ULONG flags) {
  if (AsProvider(object) == nullptr) {
    return STATUS_INVALID_HANDLE;
  }
  if (property == nullptr || result == nullptr || flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  if (std::wcscmp(property, BCRYPT_BLOCK_LENGTH) == 0) {
    return WriteUlong(kAesBlock, output, output_len, result);
  }
  if (std::wcscmp(property, BCRYPT_OBJECT_LENGTH) == 0) {
    return WriteUlong(kKeyObjectLength, output, output_len, result);
  }
  return STATUS_NOT_SUPPORTED;
}

NTSTATUS mirdcng::platform::standin::GenerateSymmetricKey(
    BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key, PUCHAR key_object,
    ULONG key_object_len, PUCHAR secret, ULONG secret_len, ULONG flags) {
  const Provider* provider = AsProvider(algorithm);
  if (provider == nullptr) {
    return STATUS_INVALID_HANDLE;
  }
  if (key == nullptr || key_object == nullptr || secret == nullptr ||
      secret_len != kAes128KeyLength || flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  if (key_object_len < kKeyObjectLength) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  if (MakeKey(KeyPlace(key_object), provider->mode, secret) == nullptr) {
    return STATUS_NO_MEMORY;
  }
  SetMagic(key_object, kKeyMagic);
  *key = key_object;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE key) {
  Key* object = AsKey(key);
  if (object == nullptr) {
    return STATUS_INVALID_HANDLE;
  }
  object->~Key();  // EVP_CIPHER_CTX_free wipes the key schedules
  SetMagic(key, kDeadMagic);
  return STATUS_SUCCESS;
}

NTSTATUS mirdcng::platform::standin::GenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer,
                                               ULONG buffer_len, ULONG flags) {
  if ((flags & BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) {
    return algorithm == nullptr ? STATUS_INVALID_HANDLE : STATUS_NOT_SUPPORTED;
  }
  if (algorithm != nullptr || (buffer == nullptr && buffer_len != 0) ||
      (flags & ~BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  // The system's own generator, as on Windows: one system call for an IV,
  // where the library's generator would first check the process for a fork.
  while (buffer_len > 0) {
    const ssize_t got = getrandom(buffer, buffer_len, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return STATUS_UNSUCCESSFUL;
    }
    buffer += got;
    buffer_len -= static_cast<ULONG>(got);
  }
  return STATUS_SUCCESS;
}

namespace {

// EncryptBlocks is BCryptEncrypt's work once its arguments are checked:
// `length` bytes of CBC from `input` into `output` (`needed` bytes, the
// padding added when `padded`), and `iv` chained to the next call.
NTSTATUS EncryptBlocks(Key& key, const UCHAR* input, ULONG length, PUCHAR iv,
                       PUCHAR output, bool padded, ULONG needed) {
  EVP_CIPHER_CTX* context = Encrypting(key);
  if (context == nullptr) {
    return STATUS_NO_MEMORY;
  }
  const ULONG whole = length & ~(kAesBlock - 1);
  if (!SetIv(context, iv) || !CbcBlocks(context, input, output, whole) ||
      (padded &&
       !EncryptPaddedTail(context, input + whole, length - whole, output + whole))) {
    return STATUS_UNSUCCESSFUL;
  }
  if (needed > 0) {
    std::memcpy(iv, output + needed - kAesBlock, kAesBlock);
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS mirdcng::platform::standin::Encrypt(BCRYPT_KEY_HANDLE key, PUCHAR input,
                                             ULONG input_len, PVOID padding_info,
                                             PUCHAR iv, ULONG iv_len, PUCHAR output,
                                             ULONG output_len, ULONG* result,
                                             ULONG flags) {
  Key* object = AsKey(key);
  if (object != nullptr && object->mode != Mode::kCbc) {
    return EncryptOther(*object, input, input_len, padding_info, iv, output, output_len,
                        result, flags);
  }
  if (NTSTATUS status =
          CheckCipherCall(object, input, input_len, iv, iv_len, result, flags);
      status != STATUS_SUCCESS) {
    return status;
  }
  const bool padded = (flags & BCRYPT_BLOCK_PADDING) != 0;
  ULONG needed = 0;
  if (!EncryptedSize(input_len, padded, &needed)) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  *result = needed;
  if (output == nullptr) {
    return STATUS_SUCCESS;
  }
  if (output_len < needed) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  return EncryptBlocks(*object, input, input_len, iv, output, padded, needed);
}

namespace {

// DecryptBlocks is BCryptDecrypt's work once its arguments are checked:
// `length` bytes (whole blocks, at least one) of CBC from `input` into
// `output` (which may be `input`), the padding checked and left out of
// `result` when `padded`, and `iv` chained to the next call.
NTSTATUS DecryptBlocks(Key& key, PUCHAR input, ULONG length, PUCHAR iv, PUCHAR output,
                       bool padded, ULONG& result) {
  // Kept before an in-place decryption overwrites it: the next IV.
  UCHAR next_iv[kAesBlock];
  std::memcpy(next_iv, input + length - kAesBlock, kAesBlock);
  EVP_CIPHER_CTX* context = Decrypting(key);
  if (context == nullptr || !SetIv(context, iv) ||
      !CbcBlocks(context, input, output, length)) {
    return STATUS_UNSUCCESSFUL;
  }
  ULONG pad = 0;
  if (padded && !PaddingValid(output + length - kAesBlock, &pad)) {
    return STATUS_DATA_ERROR;
  }
  result = length - pad;
  std::memcpy(iv, next_iv, kAesBlock);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS mirdcng::platform::standin::Decrypt(BCRYPT_KEY_HANDLE key, PUCHAR input,
                                             ULONG input_len, PVOID /*padding_info*/,
                                             PUCHAR iv, ULONG iv_len, PUCHAR output,
                                             ULONG output_len, ULONG* result,
                                             ULONG flags) {
  Key* object = AsKey(key);
  if (object != nullptr && object->mode != Mode::kCbc) {
    return STATUS_NOT_SUPPORTED;
  }
  if (NTSTATUS status =
          CheckCipherCall(object, input, input_len, iv, iv_len, result, flags);
      status != STATUS_SUCCESS) {
    return status;
  }
  const bool padded = (flags & BCRYPT_BLOCK_PADDING) != 0;
  if (input_len % kAesBlock != 0 || (padded && input_len == 0)) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  *result = input_len;
  if (output == nullptr) {
    return STATUS_SUCCESS;
  }
  if (output_len < input_len) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  return input_len == 0
             ? STATUS_SUCCESS
             : DecryptBlocks(*object, input, input_len, iv, output, padded, *result);
}
