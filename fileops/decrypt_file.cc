// DecryptFile: a container decrypted back into the file it was made from,
// when the caller gives back the tag sealed inside it.
//
// The unseal streams (UnsealStreamed): the container's tail is decrypted and
// its padding and tag trailer checked before a byte is written anywhere, so
// every refusal leaves the destination absent or exactly as it was; then its
// content goes into the destination's temporary a chunk at a time, renamed
// over it once whole. A stream (standard output) receives the content as it
// comes, once the tail has been checked. Two cases hold the file whole
// instead (UnsealWhole): a source whose size cannot be measured (a pipe: its
// tail cannot be read first), and a destination that must be written in
// place (fileops/destination.h), whose new content overwrites its source:
// the source is then read again from where it stood, still unchanged, and
// decrypted whole.
#include <cstdio>
#include <utility>

#include "engine/cng_manager.h"
#include "fileops/conversion.h"
#include "fileops/source_codec.h"

namespace mirdcng {
namespace {

Outcome DecryptWhole(CNGManager& engine, platform::Opened source,
                     CNGManager::Trailer trailer, const Target& to) {
  // The source stays open until the operation is over, destination included.
  WholeFile held;
  if (const Outcome unsealed = UnsealWhole(engine, std::move(source), trailer, held);
      !unsealed.done()) {
    return unsealed;
  }
  return Deliver(held.Content(), to,
                 Original{held.identity, [&] { return Restore(engine, held); }});
}

}  // namespace

Outcome DecryptTo(CNGManager& engine, platform::Opened source,
                  CNGManager::Trailer trailer, const Target& to) {
  if (source.file && (source.size < 0 || !platform::CanRewind(source.file.get()))) {
    return DecryptWhole(engine, std::move(source), trailer, to);
  }
  const long start = source.file ? std::ftell(source.file.get()) : -1;
  TargetSink sink(to);
  Outcome streamed = UnsealStreamed(engine, source, trailer, sink);
  if (streamed.done()) {
    streamed = sink.Commit();
  }
  if (streamed.done() || !sink.WantsWhole()) {
    return streamed;
  }
  sink.Abandon();
  return ReadAgain(source.file.get(), start)
             ? DecryptWhole(engine, std::move(source), trailer, to)
             : streamed;
}

bool CNGManager::DecryptFile(std::string src, std::string dst, int& err) {
  platform::Opened source = platform::OpenForReading(src.c_str());
  Target to{NoWiderThanSource(BeginNamed(std::move(dst)), source)};
  const bool done = Record(DecryptTo(*this, std::move(source), Trailer::kMatch, to));
  if (!done && outcome_.cause == Cause::kTagMismatch) {
    err = ResultCodeOf(Cause::kTagMismatch);
  }
  return done;
}

}  // namespace mirdcng
