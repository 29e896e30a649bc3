// DecryptToBuffer: a container decrypted whole into memory, its tag trailer
// dropped by its length alone, for the stream factory.
//
// The container is held once: its ciphertext is read to the start of a block
// and decrypted there (UnsealWhole), and that block itself is handed to the
// caller, and on to the pipe: the content is never copied on its way.
#include <new>

#include "engine/cng_manager.h"
#include "fileops/core.h"

namespace mirdcng {

bool CNGManager::DecryptToBuffer(std::string name, HeapBlock& out, int& /*err*/) {
  CodecOptions options;
  options.trailer = Trailer::kDrop;  // a file made with any tag opens here
  WholeFile held;
  const Outcome unsealed =
      UnsealWhole(*this, options, platform::OpenForReading(name.c_str()), held);
  if (unsealed.cause == Cause::kOutOfMemory) {
    // Not served raw: an encrypted file's bytes would pass for its content.
    throw std::bad_alloc();
  }
  if (!unsealed.done()) {
    return false;
  }
  // The trailer stays in the block, outside what counts, and is wiped with it.
  held.block.Shrink(held.content_length);
  out = std::move(held.block);
  return true;
}

}  // namespace mirdcng
