// EncryptFile: the engine's seal, written to a destination file.
//
// The seal streams (SealStreamed): the container goes into the destination's
// temporary a chunk at a time and is renamed over it once whole, so every
// refusal and failure before the rename leaves the destination as it was,
// and a destination equal to the source is replaced by its container. What
// the source's size and first bytes refuse is refused before the
// destination is chosen. An IV derived from the plaintext needs all of it
// before the first block: the caller gives one it derived
// (CodecOptions::iv), or has the source sealed whole (derive_iv). A
// destination that must be written in place (fileops/destination.h), whose
// new content overwrites its source, has the file sealed whole (SealWhole).
// A stream (standard output) is written as the chunks come: a failure part
// way leaves what was written before it, as a compressor's would.
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/core.h"
#include "fileops/source_codec.h"

namespace mirdcng {
namespace {

Outcome EncryptWhole(CNGManager& engine, const CodecOptions& options,
                     platform::ReadableFile source, TargetSink& to) {
  WholeFile held;
  if (const Outcome sealed = SealWhole(engine, options, std::move(source), held);
      !sealed.done()) {
    return sealed;
  }
  return to.Deliver({held.Container()},
                    Original{held.identity, [&] { return Restore(engine, held); }});
}

}  // namespace

Outcome EncryptTo(CNGManager& engine, const CodecOptions& options,
                  platform::ReadableFile source, const Target& to) {
  TargetSink sink(to);
  Outcome step = Sealable(engine, source);
  if (step.done()) {
    step = SealRefusalOf(engine, options, source);
  }
  if (step.done() && source.AtPlaces()) {
    step = sink.Choose(source.identity());
  }
  if (!step.done()) {
    return step;
  }
  if (options.DerivesIv() || sink.Whole()) {
    return EncryptWhole(engine, options, std::move(source), sink);
  }
  step = SealStreamed(engine, options, source, sink);
  return step.done() ? sink.Commit() : step;
}

bool CNGManager::EncryptFile(std::string src, std::string dst, int& /*err*/) {
  platform::ReadableFile source = platform::OpenForReading(src.c_str());
  Target to{NoWiderThanSource(BeginNamed(std::move(dst)), source)};
  return EncryptTo(*this, {}, std::move(source), to).done();
}

}  // namespace mirdcng
