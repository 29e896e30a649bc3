// SealStreamed: a source sealed a chunk at a time, through the engine's pump
// (engine/chunk_pump.h): each chunk read, given to the seal's codec as a
// window, and put into the sink.
//
// A derived IV needs the whole plaintext before the first block: the caller
// reads the file through its hash first and gives the seal the IV
// (CodecOptions::iv).
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; the codec runs on the caller's, and alone
// touches the engine.
#include <utility>

#include "engine/seal_codec.h"
#include "fileops/codec_steps.h"
#include "fileops/core.h"
#include "fileops/source_codec.h"
#include "fileops/unchanged_source.h"

namespace mirdcng {
namespace {

class StreamedSeal final : public CodecSteps {
 public:
  StreamedSeal(CNGManager& engine, const CodecOptions& options,
               platform::ReadableFile& source, std::int64_t expected, ChunkSink& sink)
      : CodecSteps(expected, options.chunk_bytes, sink),
        codec_(engine, options),
        source_(source),
        expected_(expected),
        tag_length_(engine.caller_tag().size()) {}

  // Fill reads the next chunk; its last read ends the reading: the source
  // must have held what it measured, and be unchanged since it was opened.
  Outcome Fill(Chunk& chunk) override {
    std::size_t got = 0;
    if (const Outcome read = source_.Read({chunk.base + kChunkLead, chunk.room}, got);
        !read.done()) {
      return read;
    }
    read_ += got;
    if (SealTooLarge(read_, tag_length_)) {
      return {Cause::kTooLarge, 0};
    }
    chunk.length = got;
    chunk.last = got < chunk.room;
    return chunk.last ? Unchanged(source_, read_, expected_) : Outcome{};
  }

  Outcome Turn(Window& window) override { return codec_.Seal(window); }

 private:
  SealCodec codec_;
  platform::ReadableFile& source_;
  std::int64_t expected_;
  std::size_t tag_length_;
  std::uint64_t read_ = 0;
};

}  // namespace

Outcome Sealable(CNGManager& engine, const platform::ReadableFile& source) {
  if (!source) {
    return SourceNotOpened(source);
  }
  // Refused by its size alone, unread, as a whole read would refuse it.
  return SealCodec(engine, {}).Admits(source.Left());
}

Outcome SealRefusalOf(const CNGManager& engine, const CodecOptions& options,
                      const platform::ReadableFile& source) {
  if (!source.AtPlaces()) {
    return {};
  }
  std::uint8_t first = 0;
  std::size_t got = 0;
  if (const Outcome read = source.ReadAt(source.place(), {&first, 1}, got);
      !read.done()) {
    return read;
  }
  const std::string& tag = engine.caller_tag();
  return SealRefusal(
      got != 0 ? std::span<const std::uint8_t>(&first, 1)
               : std::span(reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size()),
      options.marked);
}

Outcome SealStreamed(CNGManager& engine, const CodecOptions& options,
                     platform::ReadableFile& source, ChunkSink& sink) {
  if (const Outcome sealable = Sealable(engine, source); !sealable.done()) {
    return sealable;
  }
  StreamedSeal steps(engine, options, source, source.Left(), sink);
  return RunPump(options.pump, steps);
}

}  // namespace mirdcng
