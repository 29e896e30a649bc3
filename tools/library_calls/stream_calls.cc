#include "tools/library_calls/stream_calls.h"

#include <array>
#include <cerrno>
#include <utility>

#include "engine/byte_buffer.h"
#include "engine/cng_manager.h"
#include "fileops/conversion.h"
#include "fileops/destination.h"
#include "fileops/source_codec.h"
#include "tools/library_calls/spool_file.h"
#include "tools/library_calls/stream_sink.h"
#include "tools/library_calls/streamed_hash.h"

namespace mirdcng {
namespace {

// Measured reports whether `file` can be measured and read again: a file,
// whose container can have its tail read first.
bool Measured(std::FILE* file) {
  return platform::FileSize(file) >= 0 && platform::CanRewind(file);
}

// Spool copies `head`, then what is left of the stream `in`, into the empty
// `spool` (OpenSpoolFile), refused (kTooLarge) as soon as it
// reaches what a container may hold, and sets it back to its start. A spool
// that takes no more (a full $TMPDIR) is kSpoolUnwritable.
Outcome Spool(std::FILE* in, std::span<const std::uint8_t> head, std::FILE* spool) {
  ByteBuffer chunk(std::size_t{1} << 20);  // wiped as it goes: plaintext passes
  std::uint64_t total = head.size();
  errno = 0;
  if (!head.empty() && std::fwrite(head.data(), 1, head.size(), spool) != head.size()) {
    return {Cause::kSpoolUnwritable, LastError()};
  }
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    if (got == 0) {
      if (std::ferror(in) != 0) {
        return {Cause::kSourceReadFailed, LastError()};
      }
      break;
    }
    total += got;
    if (OverSizeLimit(static_cast<std::int64_t>(total))) {
      return {Cause::kTooLarge, 0};
    }
    if (std::fwrite(chunk.data(), 1, got, spool) != got) {
      return {Cause::kSpoolUnwritable, LastError()};
    }
  }
  if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) {
    return {Cause::kSpoolUnwritable, LastError()};
  }
  return {};
}

// SpoolAll makes `from`'s source `spool`, holding `head` and then what is
// left of the stream.
Outcome SpoolAll(platform::Opened& from, std::span<const std::uint8_t> head,
                 platform::File spool) {
  const Outcome spooling = Spool(from.file.get(), head, spool.get());
  from = platform::StreamSource(std::move(spool));
  return spooling;
}

// What a spooled stream is to hold: any bytes (to be sealed), or a
// container (to be unsealed), refused by its first byte when it is none.
enum class Holding { kAnything, kContainer };

// SpoolUnmeasured makes a source that cannot be measured or read again (a
// pipe) the spool file of its bytes, so that it can be read twice: a
// container's tail first, or what is sealed through a derived IV's hash
// first. Where no spool file can be had, the source stays, to be held whole.
Outcome SpoolUnmeasured(platform::Opened& from, Holding holding) {
  if (!from.file || Measured(from.file.get())) {
    return {};
  }
  platform::File spool = OpenSpoolFile();
  if (!spool) {
    return {};
  }
  if (holding == Holding::kAnything) {
    return SpoolAll(from, {}, std::move(spool));
  }
  // What is no container is refused by its first byte, as a file is. Its
  // first bytes are wiped as they go, with `first`.
  WholeFile first;
  std::array<std::uint8_t, kHeaderLength>& head = first.header;
  errno = 0;
  const std::size_t got = std::fread(head.data(), 1, head.size(), from.file.get());
  if (got < head.size() && std::ferror(from.file.get()) != 0) {
    return {Cause::kSourceReadFailed, LastError()};
  }
  if (!LooksEncrypted({head.data(), got})) {
    return {Cause::kNotEncrypted, 0};
  }
  return SpoolAll(from, {head.data(), got}, std::move(spool));
}

// PassThrough writes `held`'s first bytes, then everything left in its
// source, to `out`, as they come; the source must end in `state`, the one it
// was opened in (platform::StillAsOpened).
Outcome PassThrough(const WholeFile& held, std::FILE* out,
                    const std::optional<platform::FileState>& state) {
  if (const Outcome head = WriteStream(out, {held.header.data(), held.header_length});
      !head.done() || !held.source) {
    return head;
  }
  ByteBuffer chunk(std::size_t{1} << 16);  // wiped as it goes: plaintext passes

  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), held.source.get());
    if (got == 0) {
      if (std::ferror(held.source.get()) != 0) {
        return {Cause::kSourceReadFailed, LastError()};
      }
      return platform::StillAsOpened(held.source.get(), state)
                 ? Outcome{}
                 : Outcome{Cause::kSourceChanged, 0};
    }
    if (const Outcome written = WriteStream(out, {chunk.data(), got}); !written.done()) {
      return written;
    }
  }
}

// DeriveFirst gives `engine` the IV of a reproducible seal of `source`:
// hashed before the seal and set back, when it can be measured and read
// again; else derived by `held_iv` from the source that the engine then
// holds whole. Its chunks run through `pump`.
Outcome DeriveFirst(platform::Opened& source, CNGManager& engine, const char* tag,
                    CNGManager::Marked marked, const HeldIv& held_iv, ChunkPump* pump) {
  const long start = source.file ? std::ftell(source.file.get()) : -1;
  if (!source.file || source.size < 0 || !platform::CanRewind(source.file.get()) ||
      start < 0) {
    engine.UseIvOfContent(&held_iv);
    return {};
  }
  if (const Outcome derived =
          DeriveStreamed(engine, source, tag != nullptr ? tag : "", marked, pump);
      !derived.done()) {
    return derived;
  }
  return ReadAgain(source.file.get(), start) ? Outcome{}
                                             : Outcome{Cause::kSourceReadFailed, EIO};
}

}  // namespace

Outcome RunEncryptCall(platform::Opened from, const Target& to, const char* tag,
                       IvChoice iv, CNGManager::Marked marked, ChunkPump* pump) {
  const bool derived = iv == IvChoice::kDerived;
  // A derived IV reads the source twice.
  if (const Outcome ready =
          derived ? SpoolUnmeasured(from, Holding::kAnything) : Outcome{};
      !ready.done()) {
    return ready;
  }
  CNGManager engine(tag != nullptr ? tag : "");
  engine.UseMarked(marked);
  engine.UsePump(pump);
  const HeldIv held_iv;
  if (derived) {
    if (const Outcome first = DeriveFirst(from, engine, tag, marked, held_iv, pump);
        !first.done()) {
      return first;
    }
  }
  return EncryptTo(engine, std::move(from), to);
}

Outcome RunDecryptCall(platform::Opened from, const Target& to, const char* tag,
                       ChunkPump* pump) {
  // A container from a pipe is spooled, so that its tail is read first and
  // memory stays the same whatever its size.
  if (const Outcome spooled = SpoolUnmeasured(from, Holding::kContainer);
      !spooled.done()) {
    return spooled;
  }
  CNGManager engine(tag != nullptr ? tag : "");
  engine.UsePump(pump);
  return DecryptTo(engine, std::move(from), CNGManager::Trailer::kMatch, to);
}

Outcome RunCopyCall(platform::Opened from, const Target& to) {
  if (!to.begin) {
    return {Cause::kDestinationUnwritable, EINVAL};  // a copy goes to a file only
  }
  return CopyToDestination(to.begin, from, to.in_place);
}

Outcome RunVerifyCall(platform::Opened from, const char* tag, ChunkPump* pump) {
  if (const Outcome spooled = SpoolUnmeasured(from, Holding::kContainer);
      !spooled.done()) {
    return spooled;
  }
  CNGManager engine(tag != nullptr ? tag : "");
  engine.UsePump(pump);
  return DecryptTo(
      engine, std::move(from),
      tag != nullptr ? CNGManager::Trailer::kMatch : CNGManager::Trailer::kDrop,
      Target{});
}

namespace {

// ShowHeld is RunShowStream for a stream that can be neither measured nor
// spooled: a container in it is held whole.
Outcome ShowHeld(platform::File in, std::FILE* out, bool& decrypted) {
  CNGManager engine{std::string()};
  WholeFile held;
  const Outcome why = UnsealWhole(engine, platform::StreamSource(std::move(in)),
                                  CNGManager::Trailer::kDrop, held);
  decrypted = why.done();
  if (decrypted) {
    return WriteStream(out, held.Content());
  }
  if (why.cause == Cause::kNotEncrypted) {
    return PassThrough(held, out, std::nullopt);  // a pipe: no one writes what was read
  }
  // Begins with the marker but is cut short, or its ciphertext is not whole
  // blocks: no container, and its bytes are still as they were read.
  if (why.cause == Cause::kMalformed && held.state == WholeFile::State::kRead &&
      !IsWholeCiphertext(held.cipher_length)) {
    if (const Outcome head = WriteStream(out, {held.header.data(), held.header_length});
        !head.done()) {
      return head;
    }
    return WriteStream(out, {held.block.get(), held.cipher_length});
  }
  return why;
}

// WholeLayout reports whether what is left of `in` (measured, and able to be
// set back) has a whole container's layout; `in` is set back to where it
// stood either way. False, with `in` left as it is, when it cannot be told
// without reading it whole.
bool WholeLayout(std::FILE* in, bool& told) {
  told = false;
  const std::int64_t size = platform::FileSize(in);
  const long start = platform::CanRewind(in) ? std::ftell(in) : -1;
  if (size < 0 || start < 0 || size < start) {
    return false;
  }
  const int first = std::fgetc(in);
  told = std::fseek(in, start, SEEK_SET) == 0 && std::ferror(in) == 0;
  const auto left = static_cast<std::uint64_t>(size - start);
  return told && first == kContainerMarker && HasWholeLayout(left);
}

// ShowUnmeasured is RunShowStream for a stream that cannot be measured or
// set back (a pipe): what begins with the marker is spooled, then taken as
// a file; anything else passes through as it comes.
Outcome ShowUnmeasured(platform::Opened in, std::FILE* out, bool& decrypted,
                       ChunkPump* pump) {
  platform::File spool = OpenSpoolFile();
  if (!spool) {
    return ShowHeld(std::move(in.file), out, decrypted);
  }
  WholeFile held;
  errno = 0;
  held.header_length = std::fread(held.header.data(), 1, kHeaderLength, in.file.get());
  if (held.header_length < kHeaderLength && std::ferror(in.file.get()) != 0) {
    return {Cause::kSourceReadFailed, LastError()};
  }
  if (!LooksEncrypted({held.header.data(), held.header_length})) {
    held.source = std::move(in.file);
    return PassThrough(held, out, in.state);
  }
  if (const Outcome spooling =
          Spool(in.file.get(), {held.header.data(), held.header_length}, spool.get());
      !spooling.done()) {
    return spooling;
  }
  return RunShowStream(platform::StreamSource(std::move(spool)), out, decrypted, pump);
}

}  // namespace

Outcome RunShowStream(platform::Opened in, std::FILE* out, bool& decrypted,
                      ChunkPump* pump) {
  CNGManager engine{std::string()};
  engine.UsePump(pump);
  // A file that can be measured and read again streams: a whole container
  // has its tail checked before its content goes out; anything else goes
  // out as it is.
  bool told = false;
  if (WholeLayout(in.file.get(), told)) {
    StreamSink shown_to(out);
    const Outcome shown = DecryptTo(engine, std::move(in), CNGManager::Trailer::kDrop,
                                    Target{{}, &shown_to});
    decrypted = shown.done();
    return shown;
  }
  if (told) {
    WholeFile none;
    none.source = std::move(in.file);
    return PassThrough(none, out, in.state);
  }
  return ShowUnmeasured(std::move(in), out, decrypted, pump);
}

}  // namespace mirdcng
