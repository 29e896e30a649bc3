// The stand-in's GCM, for the mirdcng command alone: its reproducible seals
// derive their IVs with GCM's tag (tools/library_calls/derived_iv.h). The
// library hosts load has none (platform/cng/cng_cbc_only.cc).
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/cng/standin_key.h"

namespace mirdcng::platform::standin {
namespace {

// GCM's nonce and tag sizes, as Windows takes them.
constexpr ULONG kGcmNonceLength = 12;
constexpr ULONG kGcmMinTag = 12;
constexpr ULONG kGcmMaxTag = 16;

// AuthenticatedInfo returns `padding_info` as GCM's parameters when they are
// well formed (the tag sizes and the nonce Windows takes), else null.
const BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO* AuthenticatedInfo(PVOID padding_info) {
  const auto* info =
      static_cast<const BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO*>(padding_info);
  if (info == nullptr || info->cbSize != sizeof *info ||
      info->dwInfoVersion != BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION ||
      info->pbNonce == nullptr || info->cbNonce != kGcmNonceLength ||
      info->pbTag == nullptr || info->cbTag < kGcmMinTag || info->cbTag > kGcmMaxTag ||
      (info->pbAuthData == nullptr && info->cbAuthData != 0)) {
    return nullptr;
  }
  return info;
}

// EvpPieces feeds `length` bytes of `in` to a GCM context in int-sized
// pieces: as authenticated data when `out` is null, else encrypted into
// `out` (which may be `in`).
bool EvpPieces(EVP_CIPHER_CTX* context, const UCHAR* in, UCHAR* out, std::size_t length) {
  while (length > 0) {
    const std::size_t step = std::min(length, kEvpChunk);
    int produced = 0;
    if (EVP_EncryptUpdate(context, out, &produced, in, static_cast<int>(step)) != 1) {
      return false;
    }
    in += step;
    out = out != nullptr ? out + step : nullptr;
    length -= step;
  }
  return true;
}

}  // namespace

const EVP_CIPHER* OtherCipher(Mode mode) {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  return mode == Mode::kGcm ? cipher : nullptr;
}

// EncryptOther is BCryptEncrypt with a GCM key (platform/cng/cng.h).
NTSTATUS EncryptOther(Key& key, PUCHAR input, ULONG input_len, PVOID padding_info,
                      PUCHAR iv, PUCHAR output, ULONG output_len, ULONG* result,
                      ULONG flags) {
  const BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO* info = AuthenticatedInfo(padding_info);
  if (info == nullptr || result == nullptr || iv != nullptr || flags != 0 ||
      (input == nullptr && input_len != 0)) {
    return STATUS_INVALID_PARAMETER;
  }
  if (info->dwFlags != 0) {
    return STATUS_NOT_SUPPORTED;
  }
  *result = input_len;
  if (output == nullptr) {
    return STATUS_SUCCESS;
  }
  if (output_len < input_len) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  EVP_CIPHER_CTX* context = Encrypting(key);
  if (context == nullptr) {
    return STATUS_NO_MEMORY;
  }
  int tail = 0;
  UCHAR unused[kAesBlock];
  if (EVP_EncryptInit_ex2(context, nullptr, nullptr, info->pbNonce, nullptr) != 1 ||
      !EvpPieces(context, info->pbAuthData, nullptr, info->cbAuthData) ||
      !EvpPieces(context, input, output, input_len) ||
      EVP_EncryptFinal_ex(context, unused, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(info->cbTag),
                          info->pbTag) != 1) {
    return STATUS_UNSUCCESSFUL;
  }
  return STATUS_SUCCESS;
}

}  // namespace mirdcng::platform::standin

// BCryptSetProperty sets a provider's chaining mode: CBC, or GCM.
NTSTATUS BCryptSetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR input,
                           ULONG input_len, ULONG flags) {
  using namespace mirdcng::platform::standin;  // NOLINT: the stand-in's own names
  Provider* provider = AsProvider(object);
  if (provider == nullptr) {
    return AsKey(object) != nullptr ? STATUS_NOT_SUPPORTED : STATUS_INVALID_HANDLE;
  }
  if (property == nullptr || input == nullptr || flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  if (std::wcscmp(property, BCRYPT_CHAINING_MODE) != 0) {
    return STATUS_NOT_SUPPORTED;
  }
  // The value is a wide string, terminator included, that may be unaligned.
  const std::size_t chars = input_len / sizeof(wchar_t);
  std::wstring mode(chars, L'\0');
  std::memcpy(mode.data(), input, chars * sizeof(wchar_t));
  if (input_len % sizeof(wchar_t) != 0 || chars == 0 || mode.back() != L'\0') {
    return STATUS_INVALID_PARAMETER;
  }
  mode.pop_back();
  if (mode == BCRYPT_CHAIN_MODE_CBC) {
    provider->mode = Mode::kCbc;
  } else if (mode == BCRYPT_CHAIN_MODE_GCM) {
    provider->mode = Mode::kGcm;
  } else {
    return STATUS_NOT_SUPPORTED;
  }
  return STATUS_SUCCESS;
}
