// SealStreamed: a source sealed a chunk at a time, through the engine's pump
// (engine/chunk_pump.h): each chunk read, given to the seal's codec as a
// window, and put into the sink.
//
// A derived IV needs the whole plaintext before the first block: the caller
// reads the file through its hash first and gives the seal the IV
// (CNGManager::UseIv).
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; the codec runs on the caller's, and alone
// touches the engine.
#include <cerrno>
#include <cstdio>
#include <utility>

#include "engine/seal_codec.h"
#include "fileops/codec_steps.h"
#include "fileops/source_codec.h"
#include "fileops/unchanged_source.h"

namespace mirdcng {
namespace {

// LeftToRead is what is left to read of `source`, -1 when not known.
std::int64_t LeftToRead(const platform::Opened& source) {
  const long at = std::ftell(source.file.get());
  return source.size >= 0 && at >= 0 && source.size >= at ? source.size - at : -1;
}

class StreamedSeal final : public CodecSteps {
 public:
  StreamedSeal(CNGManager& engine, const platform::Opened& source, std::int64_t expected,
               ChunkSink& sink)
      : CodecSteps(expected, engine.chunk_bytes(), sink),
        codec_(engine),
        source_(source),
        expected_(expected),
        tag_length_(engine.caller_tag().size()) {}

  // Fill reads the next chunk; its last read ends the reading: the source
  // must have held what it measured, and be unchanged since it was opened.
  Outcome Fill(Chunk& chunk) override {
    std::FILE* file = source_.file.get();
    errno = 0;
    const std::size_t got = std::fread(chunk.base + kChunkLead, 1, chunk.room, file);
    if (got < chunk.room && std::ferror(file) != 0) {
      return {Cause::kSourceReadFailed, LastError()};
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
  const platform::Opened& source_;
  std::int64_t expected_;
  std::size_t tag_length_;
  std::uint64_t read_ = 0;
};

}  // namespace

Outcome Sealable(CNGManager& engine, const platform::Opened& source) {
  if (!source.file) {
    return SourceNotOpened(source);
  }
  // Refused by its size alone, unread, as a whole read would refuse it.
  return SealCodec(engine).Admits(source.size);
}

Outcome SealStreamed(CNGManager& engine, platform::Opened& source, ChunkSink& sink) {
  if (const Outcome sealable = Sealable(engine, source); !sealable.done()) {
    return sealable;
  }
  StreamedSeal steps(engine, source, LeftToRead(source), sink);
  return RunPump(engine.pump(), steps);
}

}  // namespace mirdcng
