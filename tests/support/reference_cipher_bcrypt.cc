// The reference cipher of the Windows build: CNG called directly, with its own
// provider, key and IV, never through the library's engine.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/cng/cng.h"
#include "tests/support/reference_cipher.h"

namespace mirdcng::testing {
namespace {

// Run does one AES pass with block padding through CNG, working on copies of its inputs; a failed
// encryption throws, while a failed decryption (a bad padding or length) returns nothing.
std::optional<Bytes> Run(bool encrypt, std::span<const std::uint8_t> key,
                         std::span<const std::uint8_t> iv,
                         std::span<const std::uint8_t> in) {
  if (key.size() != 16 || iv.size() != 16) {
    throw std::runtime_error("reference cipher: AES-128 takes a 16-byte key and IV");
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
    throw std::runtime_error("reference cipher: no AES provider");
  }
  ULONG object_length = 0;
  ULONG written = 0;
  BCRYPT_KEY_HANDLE handle = nullptr;
  std::vector<UCHAR> object;
  Bytes secret(key.begin(), key.end());
  // The key object's size is asked of the provider; if that query fails, `object` stays empty and
  // the key is not made.
  if (BCRYPT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH,
                                       reinterpret_cast<PUCHAR>(&object_length),
                                       sizeof object_length, &written, 0))) {
    object.resize(object_length);
  }
  if (object.empty() || !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(
                            algorithm, &handle, object.data(), object_length,
                            secret.data(), static_cast<ULONG>(secret.size()), 0))) {
    // The provider is closed before throwing, since no key handle exists yet.
    BCryptCloseAlgorithmProvider(algorithm, 0);
    throw std::runtime_error("reference cipher: cannot make the key");
  }

  // CNG updates the IV buffer it is given, so this copy leaves the caller's span as it was.
  Bytes chain(iv.begin(), iv.end());
  Bytes input(in.begin(), in.end());
  // Padding adds at most one 16-byte block, so the input's size plus 16 is room for either
  // direction; for example, 32 bytes encrypt to 48.
  Bytes out(in.size() + 16);
  ULONG produced = 0;
  const ULONG input_length = static_cast<ULONG>(input.size());
  const NTSTATUS status =
      encrypt ? BCryptEncrypt(handle, input.data(), input_length, nullptr, chain.data(),
                              16, out.data(), static_cast<ULONG>(out.size()), &produced,
                              BCRYPT_BLOCK_PADDING)
              : BCryptDecrypt(handle, input.data(), input_length, nullptr, chain.data(),
                              16, out.data(), static_cast<ULONG>(out.size()), &produced,
                              BCRYPT_BLOCK_PADDING);
  // Both handles are released before the status is looked at, so neither the throwing path nor the
  // returning path keeps them.
  BCryptDestroyKey(handle);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(status)) {
    if (encrypt) {
      throw std::runtime_error("reference cipher: encryption failed");
    }
    return std::nullopt;
  }
  out.resize(produced);
  return out;
}

}  // namespace

Bytes ReferenceEncrypt(std::span<const std::uint8_t> key,
                       std::span<const std::uint8_t> iv,
                       std::span<const std::uint8_t> plaintext) {
  // Run throws rather than returning nothing when encrypting, so the optional always holds a value
  // here.
  return *Run(true, key, iv, plaintext);
}

std::optional<Bytes> ReferenceDecrypt(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> iv,
                                      std::span<const std::uint8_t> ciphertext) {
  return Run(false, key, iv, ciphertext);
}

}  // namespace mirdcng::testing
