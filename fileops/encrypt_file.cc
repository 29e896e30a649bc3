// EncryptFile: the engine's seal, written to a destination file.
//
// The seal streams (SealStreamed): the container goes into the destination's
// temporary a chunk at a time and is renamed over it once whole, so every
// refusal and failure before the rename leaves the destination as it was,
// and a destination equal to the source is replaced by its container. An IV
// derived from the plaintext needs all of it before the first block: the
// caller gives one it derived (CNGManager::UseIv), or has the source sealed
// whole (UseIvOfContent). A destination that must be written in place
// (fileops/destination.h), whose new content overwrites its source, holds
// the file whole (SealWhole): the source is then read again from where it
// stood, still unchanged, and sealed whole. A stream (standard output) is
// written as the chunks come: a failure part way leaves what was written
// before it, as a compressor's would.
#include <cstdio>
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/conversion.h"
#include "fileops/source_codec.h"

namespace mirdcng {
namespace {

Outcome EncryptWhole(CNGManager& engine, platform::Opened source, const Target& to) {
  WholeFile held;
  if (const Outcome sealed = SealWhole(engine, std::move(source), held); !sealed.done()) {
    return sealed;
  }
  return Deliver(held.Container(), to,
                 Original{held.identity, [&] { return Restore(engine, held); }});
}

}  // namespace

Outcome EncryptTo(CNGManager& engine, platform::Opened source, const Target& to) {
  if (engine.DerivesIv()) {
    return EncryptWhole(engine, std::move(source), to);
  }
  const long start = source.file ? std::ftell(source.file.get()) : -1;
  TargetSink sink(to);
  Outcome streamed = SealStreamed(engine, source, sink);
  if (streamed.done()) {
    streamed = sink.Commit();
  }
  if (streamed.done() || !sink.WantsWhole()) {
    return streamed;
  }
  sink.Abandon();
  // The outcome stays the refusal that asked for the whole file when the
  // source cannot be read again.
  return ReadAgain(source.file.get(), start) ? EncryptWhole(engine, std::move(source), to)
                                             : streamed;
}

bool CNGManager::EncryptFile(std::string src, std::string dst, int& /*err*/) {
  platform::Opened source = platform::OpenForReading(src.c_str());
  Target to{NoWiderThanSource(BeginNamed(std::move(dst)), source)};
  return Record(EncryptTo(*this, std::move(source), to));
}

}  // namespace mirdcng
