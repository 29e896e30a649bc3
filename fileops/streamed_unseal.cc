// A container unsealed a chunk at a time, through the
// engine's pump (engine/chunk_pump.h): its header read, its tail read and
// checked by the unseal's codec, then its ciphertext read again from its
// start, each chunk given to the codec as a window and its content put into
// the sink.
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; the codec runs on the caller's, and alone
// touches the engine.
#include <algorithm>

#include "engine/unseal_codec.h"
#include "fileops/codec_steps.h"
#include "fileops/core.h"
#include "fileops/source_codec.h"
#include "fileops/unchanged_source.h"

namespace mirdcng {
namespace {

// ReadFailure is why a read of a source came short: how it failed, or, when
// it found the end where the file measured more, a file cut short since.
Outcome ReadFailure(const Outcome& read) {
  return read.done() ? Outcome{Cause::kSourceChanged, 0} : read;
}

// ReadHeader reads the container header of `source`, measured, from where
// its reading stands, and gives it to `codec`. It refuses, in this order: a
// read error; what the codec refuses of it; a source shorter than a header
// from there, as no longer what was measured (kSourceReadFailed, EIO).
Outcome ReadHeader(platform::ReadableFile& source, UnsealCodec& codec) {
  // It may hold the first bytes of a file that is no container: wiped as it
  // goes, with `first`.
  const std::int64_t left = source.Left();
  WholeFile first;
  std::size_t got = 0;
  if (const Outcome read = source.Read(first.header, got); !read.done()) {
    return read;
  }
  if (const Outcome taken = codec.Head({first.header.data(), got}); !taken.done()) {
    return taken;
  }
  if (left < static_cast<std::int64_t>(kHeaderLength)) {
    return {Cause::kSourceReadFailed, EIO};
  }
  return {};
}

// CheckTail reads the tail that `codec` asks for, of the ciphertext that
// starts at `body` in `source`, into a fresh block wiped as it goes, and has
// the codec check it.
Outcome CheckTail(const platform::ReadableFile& source, std::uint64_t body,
                  UnsealCodec& codec) {
  const UnsealCodec::TailSpan span = codec.Tail();
  HeapBlock tail = HeapBlock::Allocate(span.before + span.length, HeapBlock::Wipe::kYes);
  if (!tail) {
    return {Cause::kOutOfMemory, 0};
  }
  std::size_t got = 0;
  const Outcome read =
      source.ReadAt(body + span.at - span.before, {tail.get(), tail.size()}, got);
  if (got != tail.size()) {
    return ReadFailure(read);
  }
  return codec.CheckTail({tail.get(), tail.size()});
}

class StreamedUnseal final : public CodecSteps {
 public:
  StreamedUnseal(const CodecOptions& options, platform::ReadableFile& source,
                 std::uint64_t cipher_length, UnsealCodec& codec, ChunkSink& sink)
      : CodecSteps(static_cast<std::int64_t>(cipher_length), options.chunk_bytes, sink),
        codec_(codec),
        source_(source),
        left_(cipher_length) {}

  Outcome Fill(Chunk& chunk) override {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.room));
    std::size_t got = 0;
    const Outcome read = source_.Read({chunk.base + kChunkLead, wanted}, got);
    if (got < wanted || !read.done()) {
      return ReadFailure(read);  // an error, or a file cut short since it was measured
    }
    left_ -= got;
    chunk.length = got;
    chunk.last = left_ == 0;
    if (!chunk.last) {
      return {};
    }
    if (source_.state()) {
      return Unchanged(source_);  // its size too: one that grew has changed
    }
    std::uint8_t probe = 0;
    std::size_t past = 0;
    const Outcome read_past = source_.Read({&probe, 1}, past);
    if (past != 0) {
      return {Cause::kSourceChanged, 0};  // it grew since it was measured
    }
    return read_past.done() ? Unchanged(source_) : read_past;
  }

  Outcome Turn(Window& window) override { return codec_.Open(window); }

 private:
  UnsealCodec& codec_;
  platform::ReadableFile& source_;
  std::uint64_t left_;
};

}  // namespace

Outcome CheckUnsealable(platform::ReadableFile& source, UnsealCodec& codec) {
  if (!source) {
    return SourceNotOpened(source);
  }
  if (OverSizeLimit(source.Left())) {
    return {Cause::kTooLarge, 0};
  }
  if (const Outcome read = ReadHeader(source, codec); !read.done()) {
    return read;
  }
  const std::uint64_t body = source.place();
  Outcome step = codec.Begin(static_cast<std::uint64_t>(source.Left()));
  if (step.done()) {
    step = CheckTail(source, body, codec);
  }
  return step;
}

Outcome UnsealChecked(const CodecOptions& options, platform::ReadableFile& source,
                      UnsealCodec& codec, ChunkSink& sink) {
  StreamedUnseal steps(options, source, static_cast<std::uint64_t>(source.Left()), codec,
                       sink);
  return RunPump(options.pump, steps);
}

}  // namespace mirdcng
