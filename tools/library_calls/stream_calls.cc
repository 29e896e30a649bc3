#include "tools/library_calls/stream_calls.h"

#include <array>
#include <cerrno>
#include <utility>

#include "platform/command/standard_streams.h"
#include "tools/library_calls/pass.h"
#include "tools/library_calls/stream_sink.h"
#include "tools/library_calls/streamed_hash.h"

namespace mirdcng {
namespace {

// SpoolSink writes what it is given into a spool file.
class SpoolSink final : public ChunkSink {
 public:
  explicit SpoolSink(platform::WritableFile& spool) : spool_(spool) {}
  Outcome Put(std::span<const std::uint8_t> bytes) override {
    const Outcome written = spool_.Write(bytes);
    return written.done() ? written : Outcome{Cause::kSpoolUnwritable, written.error};
  }

 private:
  platform::WritableFile& spool_;
};

// What a spooled stream is to hold: any bytes (to be sealed), or a
// container (to be unsealed), refused by its first byte when it is none.
enum class Holding { kAnything, kContainer };

// SpoolUnmeasured makes a source that cannot be read at places (a pipe) the
// spool file of its bytes, so that it can be read twice: a container's tail
// first, or what is sealed through a derived IV's hash first. Refused
// (kTooLarge) as soon as it reaches what a container may hold; a spool that
// takes no more (a full $TMPDIR) is kSpoolUnwritable. Where no spool file
// can be had, the source stays, to be held whole.
Outcome SpoolUnmeasured(platform::ReadableFile& from, Holding holding) {
  if (!from || from.AtPlaces()) {
    return {};
  }
  platform::WritableFile spool;
  if (!platform::OpenSpool(spool).done()) {
    return {};
  }
  SpoolSink into(spool);
  std::uint64_t head = 0;
  if (holding == Holding::kContainer) {
    // What is no container is refused by its first byte, as a file is. Its
    // first bytes are wiped as they go, with `first`.
    WholeFile first;
    std::size_t got = 0;
    if (const Outcome read = from.Read(first.header, got); !read.done()) {
      return read;
    }
    if (!LooksEncrypted({first.header.data(), got})) {
      return {Cause::kNotEncrypted, 0};
    }
    if (const Outcome put = into.Put({first.header.data(), got}); !put.done()) {
      return put;
    }
    head = got;
  }
  std::uint64_t passed = 0;
  const Outcome spooled = PassAll(from, into, passed, kMaxContentBytes - head);
  from = platform::ReadSpool(std::move(spool));
  return spooled;
}

// PassThrough writes `head`, then everything left in `source`, to `out`, as
// they come; the source must end in the state it was opened in.
Outcome PassThrough(std::span<const std::uint8_t> head, platform::ReadableFile& source,
                    std::FILE* out) {
  StreamSink to(out);
  if (const Outcome shown = to.Put(head); !shown.done() || !source) {
    return shown;
  }
  std::uint64_t passed = 0;
  if (const Outcome passing = PassAll(source, to, passed); !passing.done()) {
    return passing;
  }
  return source.StillAsOpened() ? Outcome{} : Outcome{Cause::kSourceChanged, 0};
}

// DeriveFirst gives `options` the IV of a reproducible seal of `source`:
// hashed before the seal, when it can be read at places; else derived by
// `held_iv` from the source that the seal then holds whole. Its chunks run
// through the options' pump.
Outcome DeriveFirst(const platform::ReadableFile& source, CNGManager& engine,
                    const HeldIv& held_iv, CodecOptions& options) {
  if (!source || !source.AtPlaces()) {
    options.derive_iv = &held_iv;
    return {};
  }
  return DeriveStreamed(engine, source, options);
}

// Pumped is the options of a call whose chunks run through `pump`.
CodecOptions Pumped(ChunkPump* pump) {
  CodecOptions options;
  options.pump = pump;
  return options;
}

}  // namespace

Outcome RunEncryptCall(platform::ReadableFile from, const Target& to, const char* tag,
                       IvChoice iv, Marked marked, ChunkPump* pump) {
  const bool derived = iv == IvChoice::kDerived;
  // A derived IV reads the source twice.
  if (const Outcome ready =
          derived ? SpoolUnmeasured(from, Holding::kAnything) : Outcome{};
      !ready.done()) {
    return ready;
  }
  CNGManager engine(tag != nullptr ? tag : "");
  CodecOptions options = Pumped(pump);
  options.marked = marked;
  const HeldIv held_iv;
  if (derived) {
    if (const Outcome first = DeriveFirst(from, engine, held_iv, options);
        !first.done()) {
      return first;
    }
  }
  return EncryptTo(engine, options, std::move(from), to);
}

Outcome RunDecryptCall(platform::ReadableFile from, const Target& to, const char* tag,
                       ChunkPump* pump) {
  // A container from a pipe is spooled, so that its tail is read first and
  // memory stays the same whatever its size.
  if (const Outcome spooled = SpoolUnmeasured(from, Holding::kContainer);
      !spooled.done()) {
    return spooled;
  }
  CNGManager engine(tag != nullptr ? tag : "");
  return DecryptTo(engine, Pumped(pump), std::move(from), to);
}

Outcome RunCopyCall(platform::ReadableFile from, const Target& to) {
  if (!to.begin) {
    return {Cause::kDestinationUnwritable, EINVAL};  // a copy goes to a file only
  }
  TargetSink sink(to);
  if (const Outcome chosen = sink.Choose(from.identity()); !chosen.done()) {
    return chosen;
  }
  if (sink.Whole()) {
    // Held whole first: put back into the source, should it be the
    // destination written in place and the write fail; and closed before
    // the destination is written.
    WholeFile held;
    const Outcome read = ReadWholeFile(from, Room{}, kMaxContentBytes, from.Left(),
                                       held.block, held.source_length);
    if (!read.done()) {
      return read;
    }
    if (!from.StillAsOpened()) {
      return {Cause::kSourceChanged, 0};
    }
    const std::optional<platform::FileIdentity> identity = from.identity();
    from = platform::ReadableFile();
    const std::span<const std::uint8_t> bytes{held.block.get(), held.source_length};
    return sink.Deliver({bytes},
                        Original{identity, [bytes] {
                                   return std::array<std::span<const std::uint8_t>, 2>{
                                       std::span<const std::uint8_t>(), bytes};
                                 }});
  }
  std::uint64_t passed = 0;
  Outcome copied = PassAll(from, sink, passed);
  if (copied.done() && !from.StillAsOpened()) {
    copied = {Cause::kSourceChanged, 0};
  }
  return copied.done() ? sink.Commit() : copied;
}

Outcome RunVerifyCall(platform::ReadableFile from, const char* tag, ChunkPump* pump) {
  if (const Outcome spooled = SpoolUnmeasured(from, Holding::kContainer);
      !spooled.done()) {
    return spooled;
  }
  CNGManager engine(tag != nullptr ? tag : "");
  CodecOptions options = Pumped(pump);
  options.trailer = tag != nullptr ? Trailer::kMatch : Trailer::kDrop;
  return DecryptTo(engine, options, std::move(from), Target{});
}

namespace {

// ShowHeld is RunShowStream for a stream that can be neither measured nor
// spooled: a container in it is held whole.
Outcome ShowHeld(platform::ReadableFile in, std::FILE* out, bool& decrypted) {
  CNGManager engine{std::string()};
  CodecOptions options;
  options.trailer = Trailer::kDrop;
  WholeFile held;
  const Outcome why = UnsealWhole(engine, options, std::move(in), held);
  decrypted = why.done();
  if (decrypted) {
    return StreamSink(out).Put(held.Content());
  }
  if (why.cause == Cause::kNotEncrypted) {
    return PassThrough({held.header.data(), held.header_length}, held.source, out);
  }
  // Begins with the marker but is cut short, or its ciphertext is not whole
  // blocks: no container, and its bytes are still as they were read.
  if (why.cause == Cause::kMalformed && held.state == WholeFile::State::kRead &&
      !IsWholeCiphertext(held.cipher_length)) {
    StreamSink to(out);
    if (const Outcome head = to.Put({held.header.data(), held.header_length});
        !head.done()) {
      return head;
    }
    return to.Put({held.block.get(), held.cipher_length});
  }
  return why;
}

// WholeLayout reports whether what is left of `in`, a file that can be read
// at places, has a whole container's layout, its reading left as it was.
bool WholeLayout(const platform::ReadableFile& in, bool& told) {
  told = false;
  std::uint8_t first = 0;
  std::size_t got = 0;
  const Outcome read = in.ReadAt(in.place(), {&first, 1}, got);
  const std::int64_t left = in.Left();
  told = read.done() && left >= 0;
  return told && got == 1 && LooksEncrypted({&first, 1}) &&
         HasWholeLayout(static_cast<std::uint64_t>(left));
}

// ShowUnmeasured is RunShowStream for a stream that cannot be measured or
// read at places (a pipe): what begins with the marker is spooled, then
// taken as a file; anything else passes through as it comes.
Outcome ShowUnmeasured(platform::ReadableFile in, std::FILE* out, bool& decrypted,
                       ChunkPump* pump) {
  platform::WritableFile spool;
  if (!platform::OpenSpool(spool).done()) {
    return ShowHeld(std::move(in), out, decrypted);
  }
  WholeFile held;
  if (const Outcome read = in.Read(held.header, held.header_length); !read.done()) {
    return read;
  }
  if (!LooksEncrypted({held.header.data(), held.header_length})) {
    return PassThrough({held.header.data(), held.header_length}, in, out);
  }
  SpoolSink into(spool);
  std::uint64_t passed = 0;
  Outcome spooling = into.Put({held.header.data(), held.header_length});
  if (spooling.done()) {
    spooling = PassAll(in, into, passed, kMaxContentBytes - held.header_length);
  }
  if (!spooling.done()) {
    return spooling;
  }
  return RunShowStream(platform::ReadSpool(std::move(spool)), out, decrypted, pump);
}

}  // namespace

Outcome RunShowStream(platform::ReadableFile in, std::FILE* out, bool& decrypted,
                      ChunkPump* pump) {
  CNGManager engine{std::string()};
  CodecOptions options = Pumped(pump);
  options.trailer = Trailer::kDrop;
  // A file that can be read at places streams: a whole container has its
  // tail checked before its content goes out; anything else goes out as it
  // is.
  bool told = false;
  if (in.AtPlaces() && WholeLayout(in, told)) {
    StreamSink shown_to(out);
    const Outcome shown =
        DecryptTo(engine, options, std::move(in), Target{{}, &shown_to});
    decrypted = shown.done();
    return shown;
  }
  if (told) {
    return PassThrough({}, in, out);
  }
  return ShowUnmeasured(std::move(in), out, decrypted, pump);
}

}  // namespace mirdcng
