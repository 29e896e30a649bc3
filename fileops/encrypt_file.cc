// EncryptFile and EncryptToStream: the engine's seal (engine/seal_file.cc),
// written to a destination file or stream.
//
// The destination is written only once the seal has succeeded, so every
// refusal and failure before the writing leaves the destination as it was. A
// destination equal to the source is therefore replaced by its container
// (fileops/destination.h says how a failed write leaves it).
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/destination.h"
#include "platform/files/share_open.h"

namespace mirdcng {

bool CNGManager::EncryptFile(std::string src, std::string dst, int& /*err*/) {
  HeldFile held;
  if (!Seal(platform::OpenForReading(src.c_str()), held)) {
    return false;
  }
  const bool written = Record(WriteDestination(
      dst, {held.Container()}, Original{held.identity, [&] { return Restore(held); }}));
  cipherText = nullptr;  // the block it viewed goes with this call
  return written;
}

bool CNGManager::EncryptToStream(std::string src, std::FILE* out) {
  HeldFile held;
  const bool done =
      Seal(platform::OpenForReading(src.c_str()), held) &&
      Record(out != nullptr ? WriteStream(out, held.Container()) : Outcome{});
  cipherText = nullptr;
  return done;
}

bool CNGManager::EncryptFileReproducibly(std::string src, std::string dst, int& err) {
  UseIvSource(IvSource::kDerived);
  return EncryptFile(std::move(src), std::move(dst), err);
}

bool CNGManager::EncryptToStreamReproducibly(std::string src, std::FILE* out) {
  UseIvSource(IvSource::kDerived);
  return EncryptToStream(std::move(src), out);
}

}  // namespace mirdcng
