// DecryptFile: a container decrypted back into the file it was made from,
// when the caller gives back the tag sealed inside it.
//
// The unseal streams (CheckUnsealable, UnsealChecked): the container's tail is decrypted
// and its padding and tag trailer checked before the destination is even chosen, so every
// refusal leaves the destination absent or exactly as it was; then its content goes into
// the destination's temporary a chunk at a time, renamed over it once whole. A stream
// (standard output) receives the content as it comes, once the tail has been checked. Two
// cases hold the file whole instead (UnsealWhole): a source that cannot be read at places
// (a pipe: its tail cannot be read first), and a destination that must be
// written in place (fileops/destination.h), whose new content overwrites its
// source.
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/call_frame.h"
#include "fileops/core.h"
#include "fileops/source_codec.h"

namespace mirdcng {
namespace {

Outcome DecryptWhole(CNGManager& engine, const CodecOptions& options,
                     platform::ReadableFile source, TargetSink& to) {
  WholeFile held;
  if (const Outcome unsealed = UnsealWhole(engine, options, std::move(source), held);
      !unsealed.done()) {
    return unsealed;
  }
  return to.Deliver({held.Content()},
                    Original{held.identity, [&] { return Restore(engine, held); }});
}

}  // namespace

Outcome DecryptTo(CNGManager& engine, const CodecOptions& options,
                  platform::ReadableFile source, const Target& to) {
  TargetSink sink(to);
  if (source && (source.size() < 0 || !source.AtPlaces())) {
    return DecryptWhole(engine, options, std::move(source), sink);
  }
  const std::uint64_t start = source.place();
  UnsealCodec codec(engine, options);
  Outcome step = CheckUnsealable(source, codec);
  if (step.done()) {
    step = sink.Choose(source.identity());
  }
  if (!step.done()) {
    return step;
  }
  if (sink.Whole() && source.MoveTo(start)) {
    return DecryptWhole(engine, options, std::move(source), sink);
  }
  step = UnsealChecked(options, source, codec, sink);
  return step.done() ? sink.Commit() : step;
}

bool CNGManager::DecryptFile(std::string src, std::string dst, int& err) {
  platform::ReadableFile source = platform::OpenForReading(src.c_str());
  Target to{NoWiderThanSource(BeginNamed(std::move(dst)), source)};
  const Outcome unsealed = DecryptTo(*this, {}, std::move(source), to);
  if (unsealed.cause == Cause::kTagMismatch) {
    err = ResultCodeOf(Cause::kTagMismatch);
  }
  return unsealed.done();
}

}  // namespace mirdcng
