// UnsealStreamed: a container unsealed a chunk at a time, through the
// engine's pump (engine/chunk_pump.h): its header read, its tail read and
// checked by the unseal's codec, then its ciphertext read again from its
// start, each chunk given to the codec as a window and its content put into
// the sink.
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; the codec runs on the caller's, and alone
// touches the engine.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/unseal_codec.h"
#include "fileops/codec_steps.h"
#include "fileops/source_codec.h"
#include "fileops/unchanged_source.h"

namespace mirdcng {
namespace {

// ReadFailure is why a read of `file` came short: its error, or, when it
// found the end where the file measured more, a file cut short since.
Outcome ReadFailure(std::FILE* file) {
  return std::ferror(file) != 0 ? Outcome{Cause::kSourceReadFailed, LastError()}
                                : Outcome{Cause::kSourceChanged, 0};
}

// SeekTo moves `file` to `at` bytes from its start; kSourceReadFailed, with
// the system's error, where it cannot.
Outcome SeekTo(std::FILE* file, std::int64_t at) {
  errno = 0;
  if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
    return {Cause::kSourceReadFailed, LastError()};
  }
  return {};
}

// ReadHeader reads the container header of a source measured at `size`
// bytes, from `start` where `file` stands, and gives it to `codec`. It
// refuses, in this order: a read error; what the codec refuses of it; a
// source shorter than a header past `start`, or whose place is unknown, as
// no longer what was measured (kSourceReadFailed, EIO).
Outcome ReadHeader(std::FILE* file, long start, std::int64_t size, UnsealCodec& codec) {
  // It may hold the first bytes of a file that is no container: wiped as it
  // goes, with `first`.
  WholeFile first;
  errno = 0;
  const std::size_t head = std::fread(first.header.data(), 1, kHeaderLength, file);
  if (head < kHeaderLength && std::ferror(file) != 0) {
    return ReadFailure(file);
  }
  if (const Outcome taken = codec.Head({first.header.data(), head}); !taken.done()) {
    return taken;
  }
  if (start < 0 || size < start + static_cast<std::int64_t>(kHeaderLength)) {
    return {Cause::kSourceReadFailed, EIO};
  }
  return {};
}

// CheckTail reads the tail that `codec` asks for, of the ciphertext that
// starts at `body` in `file`, into a fresh block wiped as it goes, and has
// the codec check it.
Outcome CheckTail(std::FILE* file, std::int64_t body, UnsealCodec& codec) {
  const UnsealCodec::TailSpan span = codec.Tail();
  HeapBlock tail = HeapBlock::Allocate(span.before + span.length, HeapBlock::Wipe::kYes);
  if (!tail) {
    return {Cause::kOutOfMemory, 0};
  }
  const Outcome seek =
      SeekTo(file, body + static_cast<std::int64_t>(span.at - span.before));
  if (!seek.done()) {
    return seek;
  }
  if (std::fread(tail.get(), 1, tail.size(), file) != tail.size()) {
    return ReadFailure(file);
  }
  return codec.CheckTail({tail.get(), tail.size()});
}

class StreamedUnseal final : public CodecSteps {
 public:
  StreamedUnseal(CNGManager& engine, const platform::Opened& source,
                 std::uint64_t cipher_length, UnsealCodec& codec, ChunkSink& sink)
      : CodecSteps(static_cast<std::int64_t>(cipher_length), engine.chunk_bytes(), sink),
        codec_(codec),
        source_(source),
        left_(cipher_length) {}

  Outcome Fill(Chunk& chunk) override {
    std::FILE* file = source_.file.get();
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.room));
    errno = 0;
    const std::size_t got = std::fread(chunk.base + kChunkLead, 1, wanted, file);
    if (got < wanted) {
      return ReadFailure(file);  // an error, or a file cut short since it was measured
    }
    left_ -= got;
    chunk.length = got;
    chunk.last = left_ == 0;
    if (!chunk.last) {
      return {};
    }
    std::uint8_t probe = 0;
    if (std::fread(&probe, 1, 1, file) != 0) {
      return {Cause::kSourceChanged, 0};  // it grew since it was measured
    }
    return std::ferror(file) != 0 ? ReadFailure(file) : Unchanged(source_);
  }

  Outcome Turn(Window& window) override { return codec_.Open(window); }

 private:
  UnsealCodec& codec_;
  const platform::Opened& source_;
  std::uint64_t left_;
};

}  // namespace

Outcome UnsealStreamed(CNGManager& engine, platform::Opened& source,
                       CNGManager::Trailer trailer, ChunkSink& sink) {
  if (!source.file) {
    return SourceNotOpened(source);
  }
  std::FILE* const file = source.file.get();
  if (OverSizeLimit(source.size)) {
    return {Cause::kTooLarge, 0};
  }
  UnsealCodec codec(engine, trailer);
  const long start = std::ftell(file);
  if (const Outcome read = ReadHeader(file, start, source.size, codec); !read.done()) {
    return read;
  }
  const std::int64_t body = start + static_cast<std::int64_t>(kHeaderLength);
  const auto cipher_length = static_cast<std::uint64_t>(source.size - body);
  Outcome step = codec.Begin(cipher_length);
  if (step.done()) {
    step = CheckTail(file, body, codec);
  }
  if (step.done()) {
    step = SeekTo(file, body);
  }
  if (!step.done()) {
    return step;
  }
  StreamedUnseal steps(engine, source, cipher_length, codec, sink);
  return RunPump(engine.pump(), steps);
}

}  // namespace mirdcng
