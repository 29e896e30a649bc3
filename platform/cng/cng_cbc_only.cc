// The library's stand-in has CBC alone: a chaining mode beyond it is not
// supported, and no key of one is ever made.
#include "platform/cng/standin_key.h"

namespace mirdcng::platform::standin {

std::optional<Mode> OtherMode(std::wstring_view /*name*/) { return std::nullopt; }

const EVP_CIPHER* OtherCipher(Mode /*mode*/) { return nullptr; }

NTSTATUS EncryptOther(Key& /*key*/, PUCHAR /*input*/, ULONG /*input_len*/,
                      PVOID /*padding_info*/, PUCHAR /*iv*/, PUCHAR /*output*/,
                      ULONG /*output_len*/, ULONG* /*result*/, ULONG /*flags*/) {
  return STATUS_NOT_SUPPORTED;
}

}  // namespace mirdcng::platform::standin
