// The library's stand-in has CBC alone: no chaining mode can be asked for
// (BCryptSetProperty is not there), and no key of another is ever made.
#include "platform/cng/standin_key.h"

namespace mirdcng::platform::standin {

const EVP_CIPHER* OtherCipher(Mode /*mode*/) { return nullptr; }

NTSTATUS EncryptOther(Key& /*key*/, PUCHAR /*input*/, ULONG /*input_len*/,
                      PVOID /*padding_info*/, PUCHAR /*iv*/, PUCHAR /*output*/,
                      ULONG /*output_len*/, ULONG* /*result*/, ULONG /*flags*/) {
  return STATUS_NOT_SUPPORTED;
}

}  // namespace mirdcng::platform::standin
