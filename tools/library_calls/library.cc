#include "tools/library_calls/library.h"

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "engine/cng_manager.h"
#include "engine/container_header.h"
#include "fileops/source_codec.h"
#include "fileops/whole_file.h"
#include "pipe/stream_factory.h"
#include "tools/library_calls/stream_calls.h"
#include "tools/library_calls/stream_sink.h"

namespace mirdcng::lib {

struct SourceAccess {
  // Call is `source` as the calls take it: opened, when it is named by its
  // path alone, and refused as the exports' source check refuses it; measured,
  // with the state its file was opened in (or is in now, for a stream of the
  // caller's), so that a change while it is read is found, and with the
  // mode and times its open found. An open that failed gives nothing, and
  // `refused` why.
  static std::optional<Opened> Call(Source source, Outcome& refused) {
    Opened opened = source.named_ ? OpenDenyingWriters(source.path_.c_str())
                                  : std::move(source.opened_);
    if (!opened.file) {
      refused = OpenRefusal(opened);
      return std::nullopt;
    }
    Opened ready = platform::StreamSource(std::move(opened.file), opened.state);
    ready.identity = opened.identity;
    ready.stamp = opened.stamp;
    return ready;
  }
};

struct SinkAccess {
  // Call is the file `sink` as the stream calls take it; a result that
  // keeps metadata takes that of `source`: what its open found, or else what
  // the open stream is now.
  static Target Call(const Sink& sink, const Opened& source) {
    Target call{Begin(sink, source.identity), nullptr, sink.in_place_};
    std::optional<platform::FileStamp> stamp = source.stamp;
    if (Keeps(sink) && !stamp) {
      stamp = platform::StampOf(source.file.get());
    }
    if (Keeps(sink) && stamp) {
      if (sink.kept_ == SourceMetadata::kModeOnly) {
        stamp->accessed.reset();
        stamp->modified.reset();
      }
      call.begin = [begin = std::move(call.begin), kept = *stamp] {
        Replacement replacement = begin();
        replacement.Keep(kept);
        return replacement;
      };
    }
    // Last, so that what a kept mode gives a new file is narrowed too.
    call.begin = NoWiderThanSource(std::move(call.begin), source);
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
      return [folder = sink.folder_, name = sink.path_, observer = sink.observer_,
              reading] { return Replacement::BeginAt(*folder, name, observer, reading); };
    }
    return BeginNamed(sink.path_, sink.observer_, reading);
  }
  // Keeps reports whether `sink` is a file whose result takes metadata.
  static bool Keeps(const Sink& sink) { return sink.kept_ != SourceMetadata::kNone; }
};

namespace {

// Ends is a call's source and sink as the stream calls take them.
struct Ends {
  std::optional<Opened> source;        // none: `refused` says why
  std::unique_ptr<StreamSink> stream;  // the sink's, where it is a stream
  Target sink;
};

// EndsOf makes `from` and `to` a call's ends, the source opened first, so
// that what a kept stamp takes is what the open found.
Ends EndsOf(Source from, const Sink& to, Outcome& refused) {
  Ends ends;
  ends.source = SourceAccess::Call(std::move(from), refused);
  if (ends.source && to.stream() != nullptr) {
    ends.stream = std::make_unique<StreamSink>(to.stream());
    ends.sink = Target{{}, ends.stream.get()};
  } else if (ends.source) {
    ends.sink = SinkAccess::Call(to, *ends.source);
  }
  return ends;
}

// Dropped takes a streamed result and keeps nothing of it.
class Dropped final : public ChunkSink {
 public:
  Outcome Put(std::span<const std::uint8_t> /*bytes*/) override { return {}; }
};

// Decrypts reports whether the whole container `file`, read from where it
// stands, decrypts; why not in `why`. The engine streams it and hands it
// back, unless a read of it failed.
bool Decrypts(File& file, Outcome& why, ChunkPump* pump) {
  if (OverSizeLimit(FileSize(file.get()))) {
    why = {Cause::kTooLarge};
    return false;
  }
  CNGManager engine{std::string()};
  engine.UsePump(pump);
  Opened opened = platform::StreamSource(std::move(file));
  if (opened.size < 0) {  // no tail to read first: held whole
    WholeFile held;
    why = UnsealWhole(engine, std::move(opened), CNGManager::Trailer::kDrop, held);
    file = std::move(held.source);
    return why.done();
  }
  Dropped dropped;
  why = UnsealStreamed(engine, opened, CNGManager::Trailer::kDrop, dropped);
  if (why.cause != Cause::kSourceReadFailed) {
    file = std::move(opened.file);
  }
  return why.done();
}

// ReadHead reads up to the header's bytes of `file` into `into`.
Outcome ReadHead(std::FILE* file, Classification& into) {
  errno = 0;
  into.head_length = std::fread(into.head.data(), 1, into.head.size(), file);
  if (into.head_length < into.head.size() && std::ferror(file) != 0) {
    return {Cause::kSourceReadFailed, LastError()};
  }
  return {};
}

// CountToEnd counts the bytes of `file` from its position on, by reading
// them: for a stream whose size cannot be asked.
Outcome CountToEnd(std::FILE* file, std::uint64_t& count) {
  std::vector<unsigned char> chunk(std::size_t{1} << 16);
  count = 0;
  errno = 0;
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
    count += got;
  }
  return std::ferror(file) != 0 ? Outcome{Cause::kSourceReadFailed, LastError()}
                                : Outcome{};
}

}  // namespace

Source Source::Named(std::string path) {
  Source source;
  source.path_ = std::move(path);
  source.named_ = true;
  return source;
}

Source Source::Open(Opened opened, std::string path) {
  Source source;
  source.path_ = std::move(path);
  source.opened_ = std::move(opened);
  return source;
}

Source Source::At(const Folder& folder, const std::string& name) {
  return Open(OpenDenyingWritersAt(folder, name), JoinedPath(folder, name));
}

Source Source::StandardInput() {
  Opened opened;
  errno = 0;
  opened.file = OpenStandardInput();
  opened.error = opened.file ? 0 : (errno != 0 ? errno : EBADF);
  AskWriters(opened);
  return Open(std::move(opened), "-");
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
  Outcome refused;
  Ends ends = EndsOf(std::move(from), to, refused);
  return ends.source ? RunEncryptCall(std::move(*ends.source), ends.sink, tag, iv,
                                      marked == MarkedChoice::kSealAsItIs
                                          ? CNGManager::Marked::kSeal
                                          : CNGManager::Marked::kRefuse,
                                      pump)
                     : refused;
}

Outcome Unseal(Source from, const Sink& to, const char* tag, ChunkPump* pump) {
  Outcome refused;
  Ends ends = EndsOf(std::move(from), to, refused);
  return ends.source ? RunDecryptCall(std::move(*ends.source), ends.sink, tag, pump)
                     : refused;
}

Outcome Verify(Source from, const char* tag, ChunkPump* pump) {
  Outcome refused;
  std::optional<Opened> source = SourceAccess::Call(std::move(from), refused);
  return source ? RunVerifyCall(std::move(*source), tag, pump) : refused;
}

Outcome Copy(Source from, const Sink& to) {
  Outcome refused;
  Ends ends = EndsOf(std::move(from), to, refused);
  return ends.source ? RunCopyCall(std::move(*ends.source), ends.sink) : refused;
}

Outcome Serve(Source from, std::FILE* out, bool& decrypted, ChunkPump* pump) {
  decrypted = false;
  Outcome refused;
  std::optional<Opened> source = SourceAccess::Call(std::move(from), refused);
  return source ? RunShowStream(std::move(*source), out, decrypted, pump) : refused;
}

zulpipe* ServeAsPipe(std::FILE* file, const char* name, int& err, Outcome* declined) {
  return OpenAsPipe(file, name, false, err, Mirdutils(), declined);
}

Kind KindOf(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (ContainerHeader::DecodeFrom(head).head == Head::kNotContainer || size == 0) {
    return Kind::kNotContainer;
  }
  return HasWholeLayout(size) ? Kind::kWhole : Kind::kCutShort;
}

Classification Classify(File& owned, Depth depth, ChunkPump* pump) {
  std::FILE* const file = owned.get();
  Classification found;
  const bool rewinds = CanRewind(file);
  const long start = rewinds ? std::ftell(file) : 0;
  const std::int64_t size = FileSize(file);
  found.outcome = ReadHead(file, found);
  std::uint64_t rest = 0;
  if (found.outcome.done() &&
      (size < 0 || static_cast<std::uint64_t>(size) <
                       static_cast<std::uint64_t>(start) + found.head_length)) {
    found.outcome = CountToEnd(file, rest);  // unmeasured: a pipe, a kernel file
    found.size = found.head_length + rest;
  } else if (found.outcome.done()) {
    found.size = static_cast<std::uint64_t>(size) - static_cast<std::uint64_t>(start);
  }
  found.kind = KindOf({found.head.data(), found.head_length},
                      found.outcome.done() ? found.size : found.head_length);
  if (rewinds) {
    std::fseek(file, start, SEEK_SET);
  }
  if (depth == Depth::kDecryption && found.kind == Kind::kWhole && found.outcome.done() &&
      rewinds && Decrypts(owned, found.outcome, pump)) {
    found.kind = Kind::kDecrypts;
  }
  if (rewinds && owned) {
    std::fseek(file, start, SEEK_SET);
  }
  return found;
}

}  // namespace mirdcng::lib
