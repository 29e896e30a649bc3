// DecryptFile: a container decrypted back into the file it was made from,
// when the caller gives back the tag sealed inside it.
//
// The unseal streams (UnsealStreamed): the container's tail is decrypted and
// its padding and tag trailer checked before the destination is even
// chosen, so every refusal leaves the destination absent or exactly as it
// was; then its content goes into the destination's temporary a chunk at a
// time, renamed over it once whole. A stream (standard output) receives the
// content as it comes, once the tail has been checked. Two cases hold the
// file whole instead (UnsealWhole): a source that cannot be read at places
// (a pipe: its tail cannot be read first), and a destination that must be
// written in place (fileops/destination.h), whose new content overwrites its
// source.
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/conversion.h"
#include "fileops/source_codec.h"

namespace mirdcng {
namespace {

Outcome DecryptWhole(CNGManager& engine, platform::ReadableFile source,
                     CNGManager::Trailer trailer, TargetSink& to) {
  WholeFile held;
  if (const Outcome unsealed = UnsealWhole(engine, std::move(source), trailer, held);
      !unsealed.done()) {
    return unsealed;
  }
  return to.Deliver({held.Content()},
                    Original{held.identity, [&] { return Restore(engine, held); }});
}

}  // namespace

Outcome DecryptTo(CNGManager& engine, platform::ReadableFile source,
                  CNGManager::Trailer trailer, const Target& to) {
  TargetSink sink(to);
  if (source && (source.size() < 0 || !source.AtPlaces())) {
    return DecryptWhole(engine, std::move(source), trailer, sink);
  }
  const std::uint64_t start = source.place();
  UnsealCodec codec(engine, trailer);
  Outcome step = CheckUnsealable(source, codec);
  if (step.done()) {
    step = sink.Choose(source.identity());
  }
  if (!step.done()) {
    return step;
  }
  if (sink.Whole() && source.MoveTo(start)) {
    return DecryptWhole(engine, std::move(source), trailer, sink);
  }
  step = UnsealChecked(engine, source, codec, sink);
  return step.done() ? sink.Commit() : step;
}

bool CNGManager::DecryptFile(std::string src, std::string dst, int& err) {
  platform::ReadableFile source = platform::OpenForReading(src.c_str());
  Target to{NoWiderThanSource(BeginNamed(std::move(dst)), source)};
  const bool done = Record(DecryptTo(*this, std::move(source), Trailer::kMatch, to));
  if (!done && outcome_.cause == Cause::kTagMismatch) {
    err = ResultCodeOf(Cause::kTagMismatch);
  }
  return done;
}

}  // namespace mirdcng
