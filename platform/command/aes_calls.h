// AES through the system's cipher (CNG; OpenSSL behind the stand-in on
// Linux), for what the mirdcng command derives beyond the library's CBC: one
// block enciphered under a key given, and GMAC, GCM's tag over authenticated
// data with nothing encrypted. Each call makes a key of its own, so calls may
// run on several threads at once; no key's chain carries from one call to
// the next (a provider may keep a CBC key's chain in the key, as Wine's does).
#ifndef MIRDCNG_PLATFORM_COMMAND_AES_CALLS_H_
#define MIRDCNG_PLATFORM_COMMAND_AES_CALLS_H_

#include <array>
#include <cstdint>
#include <span>

#include "platform/cng/cng_handles.h"

namespace mirdcng::platform {

using AesBlock = std::array<std::uint8_t, 16>;

class AesCalls {
 public:
  // Opens the providers; ready() says whether both could be had.
  AesCalls();

  bool ready() const { return cbc_ && gcm_; }

  // EncryptBlock enciphers `block` in place under `key`; false when a call
  // of the cipher fails.
  [[nodiscard]] bool EncryptBlock(const AesBlock& key, AesBlock& block) const;

  // Gmac writes into `tag` GMAC under `key`, with the 12-byte `nonce`, of
  // `data` (below 4 GiB); false when a call of the cipher fails.
  [[nodiscard]] bool Gmac(const AesBlock& key, std::span<const std::uint8_t, 12> nonce,
                          std::span<const std::uint8_t> data, AesBlock& tag) const;

 private:
  AlgorithmHandle cbc_;
  AlgorithmHandle gcm_;
};

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_AES_CALLS_H_
