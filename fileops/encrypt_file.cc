// EncryptFile and EncryptToStream: the engine's seal, written to a
// destination file or stream.
//
// The seal streams (CNGManager::SealStreamed): the container goes into the
// destination's temporary a chunk at a time and is renamed over it once
// whole, so every refusal and failure before the rename leaves the
// destination as it was, and a destination equal to the source is replaced
// by its container. An IV derived from the plaintext needs all of it before
// the first block: the caller gives one it derived (CNGManager::UseIv), or
// has the source held whole (UseIvOfContent). A destination that must be written in place
// (fileops/destination.h), whose new content overwrites its source, holds
// the file whole (engine/seal_file.cc): the source is then read again from
// where it stood, still unchanged, and sealed whole. A stream (standard
// output) is written as the chunks come: a failure part way leaves what was
// written before it, as a compressor's would.
#include <cerrno>
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/destination.h"
#include "platform/files/share_open.h"

namespace mirdcng {

bool CNGManager::EncryptTo(platform::Opened source, const Target& to) {
  if (ivOfContent_ != nullptr && !givenIv_) {
    return EncryptWhole(std::move(source), to);
  }
  const long start = source.file ? std::ftell(source.file.get()) : -1;
  StreamedDestination sink(to);
  if (SealStreamed(source, sink) && Record(sink.Commit())) {
    return true;
  }
  if (!sink.WantsWhole()) {
    return false;
  }
  sink.Abandon();
  // The outcome stays the refusal that asked for the whole road when the
  // source cannot be read again.
  return ReadAgain(source.file.get(), start) && EncryptWhole(std::move(source), to);
}

bool CNGManager::EncryptWhole(platform::Opened source, const Target& to) {
  HeldFile held;
  if (!Seal(std::move(source), held)) {
    return false;
  }
  const bool written = Record(Deliver(
      held.Container(), to, Original{held.identity, [&] { return Restore(held); }}));
  cipherText = nullptr;  // the block it viewed goes with this call
  return written;
}

bool CNGManager::EncryptFile(std::string src, std::string dst, int& /*err*/) {
  return EncryptTo(platform::OpenForReading(src.c_str()),
                   Target{BeginNamed(std::move(dst))});
}

bool CNGManager::EncryptToStream(std::string src, std::FILE* out) {
  return EncryptTo(platform::OpenForReading(src.c_str()), Target{{}, out});
}

}  // namespace mirdcng
