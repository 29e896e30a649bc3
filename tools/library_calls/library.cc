#include "tools/library_calls/library.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "mirdcng/mirdcng.h"
#include "tools/library_calls/pass.h"
#include "tools/library_calls/stream_calls.h"
#include "tools/library_calls/stream_sink.h"

namespace mirdcng::lib {

using platform::FileIdentity;
using platform::Folder;
using platform::ReadableFile;
using platform::Replacement;
using platform::ReplacementObserver;
using platform::ReplacementSteps;
using platform::WriterCheck;

struct SourceAccess {
  // Call is `source` as the calls take it: opened, when it is named by its
  // path alone (refused, as the exports' source check refuses it, and when
  // another program holds it open for writing: its status() says why).
  static ReadableFile Call(Source source) {
    return source.named_ ? OpenDenyingWriters(source.path_.c_str(), source.writers_)
                         : std::move(source.file_);
  }
};

struct SinkAccess {
  // Call is the file `sink` as the stream calls take it; a result that
  // keeps metadata takes that of `source`: what its open found, or else what
  // the open stream is now.
  static Target Call(const Sink& sink, const ReadableFile& source) {
    Target call{Begin(sink, source.identity()), nullptr, sink.in_place_};
    std::optional<platform::FileStamp> stamp = source.stamp();
    if (Keeps(sink) && stamp) {
      if (sink.kept_ == SourceMetadata::kModeOnly) {
        stamp->accessed.reset();
        stamp->modified.reset();
      }
      call.begin = [begin = std::move(call.begin), kept = *stamp] {
        Replacement replacement = begin();
        ReplacementSteps::Keep(replacement, kept);
        return replacement;
      };
    }
    // Last, so that what a kept mode gives a new file is narrowed too.
    if (!sink.over_source_) {
      call.begin = NoWiderThanSource(std::move(call.begin), source);
    }
    return call;
  }
  // Begin begins the replacement of the file `sink` is, with the result read
  // from the file `reading`, which the command holds open denying writers.
  static BeginReplacement Begin(const Sink& sink,
                                const std::optional<FileIdentity>& reading) {
    if (sink.begin_) {
      return sink.begin_;
    }
    if (sink.folder_ != nullptr) {
      return
          [folder = sink.folder_, name = sink.path_, observer = sink.observer_, reading] {
            return ReplacementSteps::BeginAt(*folder, name, observer, reading);
          };
    }
    return BeginNamed(sink.path_, sink.observer_, reading);
  }
  // Keeps reports whether `sink` is a file whose result takes metadata.
  static bool Keeps(const Sink& sink) { return sink.kept_ != SourceMetadata::kNone; }
};

namespace {

// Ends is a call's source and sink as the stream calls take them.
struct Ends {
  ReadableFile source;                 // its status() says why there is none
  std::unique_ptr<StreamSink> stream;  // the sink's, where it is a stream
  Target sink;
};

// EndsOf makes `from` and `to` a call's ends, the source opened first, so
// that what a kept stamp takes is what the open found.
Ends EndsOf(Source from, const Sink& to) {
  Ends ends;
  ends.source = SourceAccess::Call(std::move(from));
  if (ends.source && to.stream() != nullptr) {
    ends.stream = std::make_unique<StreamSink>(to.stream());
    ends.sink = Target{{}, ends.stream.get()};
  } else if (ends.source) {
    ends.sink = SinkAccess::Call(to, ends.source);
  }
  return ends;
}

// Dropped takes a streamed result and keeps nothing of it.
class Dropped final : public ChunkSink {
 public:
  Outcome Put(std::span<const std::uint8_t> /*bytes*/) override { return {}; }
};

// Decrypted is whether the whole container `file`, read from where it
// stands, decrypts (kDone), or why not. Its reading is left past what was
// read.
Outcome Decrypted(ReadableFile& file, ChunkPump* pump) {
  CNGManager engine{std::string()};
  CodecOptions options;
  options.trailer = Trailer::kDrop;
  options.pump = pump;
  UnsealCodec codec(engine, options);
  if (const Outcome checked = CheckUnsealable(file, codec); !checked.done()) {
    return checked;
  }
  Dropped dropped;
  return UnsealChecked(options, file, codec, dropped);
}

// ReadHead reads up to the header's bytes of `file` into `into`.
Outcome ReadHead(ReadableFile& file, Classification& into) {
  return file.Read(into.head, into.head_length);
}

}  // namespace

Source Source::Named(std::string path, WriterCheck* writers) {
  Source source;
  source.path_ = std::move(path);
  source.named_ = true;
  source.writers_ = writers;
  return source;
}

Source Source::Open(ReadableFile file, std::string path) {
  Source source;
  source.path_ = std::move(path);
  source.file_ = std::move(file);
  return source;
}

Source Source::At(const Folder& folder, const std::string& name, WriterCheck* writers) {
  return Open(OpenDenyingWritersAt(folder, name, writers), JoinedPath(folder, name));
}

Source Source::StandardInput(WriterCheck* writers) {
  ReadableFile input = platform::StandardInput();
  AskWriters(input, writers);
  return Open(std::move(input), "-");
}

Sink Sink::Named(std::string path) {
  Sink sink;
  sink.path_ = std::move(path);
  return sink;
}

Sink Sink::At(const Folder& folder, std::string name) {
  Sink sink;
  sink.folder_ = &folder;
  sink.path_ = std::move(name);
  return sink;
}

Sink Sink::BegunBy(std::function<Replacement()> begin) {
  Sink sink;
  sink.begin_ = std::move(begin);
  return sink;
}

Sink Sink::Keeping(SourceMetadata kept) const {
  Sink sink = *this;
  sink.kept_ = kept;
  return sink;
}

Sink Sink::InPlace(InPlacePolicy policy) const {
  Sink sink = *this;
  sink.in_place_ = policy;
  return sink;
}

Sink Sink::OverItsSource() const {
  Sink sink = *this;
  sink.over_source_ = true;
  return sink;
}

Sink Sink::Observed(ReplacementObserver* observer) const {
  Sink sink = *this;
  sink.observer_ = observer;
  return sink;
}

Sink Sink::Stream(std::FILE* stream) {
  Sink sink;
  sink.stream_ = stream;
  return sink;
}

Outcome Seal(Source from, const Sink& to, const char* tag, IvChoice iv,
             MarkedChoice marked, ChunkPump* pump) {
  Ends ends = EndsOf(std::move(from), to);
  if (!ends.source) {
    return ends.source.status();
  }
  return RunEncryptCall(
      std::move(ends.source), ends.sink, tag, iv,
      marked == MarkedChoice::kSealAsItIs ? Marked::kSeal : Marked::kRefuse, pump);
}

Outcome Unseal(Source from, const Sink& to, const char* tag, ChunkPump* pump) {
  Ends ends = EndsOf(std::move(from), to);
  return ends.source ? RunDecryptCall(std::move(ends.source), ends.sink, tag, pump)
                     : ends.source.status();
}

Outcome Verify(Source from, const char* tag, ChunkPump* pump) {
  ReadableFile source = SourceAccess::Call(std::move(from));
  return source ? RunVerifyCall(std::move(source), tag, pump) : source.status();
}

Outcome Copy(Source from, const Sink& to) {
  Ends ends = EndsOf(std::move(from), to);
  return ends.source ? RunCopyCall(std::move(ends.source), ends.sink)
                     : ends.source.status();
}

Outcome Serve(Source from, std::FILE* out, bool& decrypted, ChunkPump* pump) {
  decrypted = false;
  ReadableFile source = SourceAccess::Call(std::move(from));
  return source ? RunShowStream(std::move(source), out, decrypted, pump)
                : source.status();
}

zulpipe* ServeAsPipe(std::FILE* file, const char* name, int& err) {
  // The host's road, through the export itself.
  return create_cng77_pipe(file, name, false, err);
}

Outcome NoTagRefusal(const Outcome& refused, const std::string& path, ChunkPump* pump) {
  if (refused.cause != Cause::kTagMismatch) {
    return refused;
  }
  ReadableFile file = platform::OpenDenyingWriters(path.c_str());
  if (!file) {
    return refused;
  }
  const Classification found = Classify(file, Depth::kDecryption, pump);
  if (found.kind == Kind::kCutShort && found.outcome.done()) {
    return {Cause::kMalformed, 0};  // its layout is incomplete, whatever the tag
  }
  return found.kind == Kind::kWhole && !found.outcome.done() ? found.outcome : refused;
}

Kind KindOf(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (ContainerHeader::DecodeFrom(head).head == Head::kNotContainer || size == 0) {
    return Kind::kNotContainer;
  }
  return HasWholeLayout(size) ? Kind::kWhole : Kind::kCutShort;
}

Classification Classify(ReadableFile& file, Depth depth, ChunkPump* pump) {
  Classification found;
  const std::uint64_t start = file.place();
  found.outcome = ReadHead(file, found);
  if (found.outcome.done() && file.AtPlaces()) {
    found.size = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size(), 0)) -
                 std::min<std::uint64_t>(start, static_cast<std::uint64_t>(file.size()));
  } else if (found.outcome.done()) {
    // Unmeasured: a pipe, read to its end, nothing kept.
    Dropped counted;
    std::uint64_t rest = 0;
    found.outcome = PassAll(file, counted, rest);
    found.size = found.head_length + rest;
  }
  found.kind = KindOf({found.head.data(), found.head_length},
                      found.outcome.done() ? found.size : found.head_length);
  if (file.AtPlaces() && depth == Depth::kDecryption && found.kind == Kind::kWhole &&
      found.outcome.done() && file.MoveTo(start)) {
    found.outcome = Decrypted(file, pump);
    if (found.outcome.done()) {
      found.kind = Kind::kDecrypts;
    }
  }
  if (file.AtPlaces()) {
    static_cast<void>(file.MoveTo(start));
  }
  return found;
}

}  // namespace mirdcng::lib
