#include "fileops/stream_calls.h"

#include <cerrno>
#include <utility>

#include "engine/byte_buffer.h"
#include "engine/cng_manager.h"
#include "fileops/call_frame.h"
#include "fileops/destination.h"

namespace mirdcng {
namespace {

// TargetOf is where `to` has a call's result go.
Target TargetOf(const CallSink& to) {
  if (to.stream != nullptr) {
    return Target{{}, to.stream};
  }
  if (to.begin) {
    return Target{to.begin};
  }
  return Target{[path = to.path] { return platform::Replacement::Begin(path.c_str()); }};
}

// Opening is `from`'s stream as the engine takes a source: measured, and
// the file it reads, when known, noted (a destination that is that file has
// its bytes put back, should its in-place write fail).
platform::Opened Opening(CallSource& from) {
  platform::Opened opened = platform::StreamSource(std::move(from.stream));
  opened.identity = from.identity;
  return opened;
}

// PassThrough writes `held`'s first bytes, then everything left in its
// source, to `out`, as they come.
Outcome PassThrough(const HeldFile& held, std::FILE* out) {
  if (const Outcome head = WriteStream(out, {held.header.data(), held.header_length});
      !head.done() || !held.source) {
    return head;
  }
  ByteBuffer chunk(std::size_t{1} << 16);  // wiped as it goes: plaintext passes

  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), held.source.get());
    if (got == 0) {
      return std::ferror(held.source.get()) != 0
                 ? Outcome{Cause::kSourceReadFailed, errno != 0 ? errno : EIO}
                 : Outcome{};
    }
    if (const Outcome written = WriteStream(out, {chunk.data(), got}); !written.done()) {
      return written;
    }
  }
}

}  // namespace

Outcome RunEncryptCall(CallSource from, const CallSink& to, const char* tag,
                       CNGManager::IvSource iv, CNGManager::Marked marked) {
  const bool derived = iv == CNGManager::IvSource::kDerived;
  if (!from.stream) {
    return to.stream != nullptr
               ? RunToStream(from.path.c_str(), tag, to.stream,
                             derived ? &CNGManager::EncryptToStreamReproducibly
                                     : &CNGManager::EncryptToStream,
                             Paths::kLiteral)
               : RunFileCall(from.path.c_str(), to.path.c_str(), tag,
                             derived ? &CNGManager::EncryptFileReproducibly
                                     : &CNGManager::EncryptFile,
                             Paths::kLiteral);
  }
  CNGManager engine(tag != nullptr ? tag : "");
  engine.UseIvSource(iv);
  engine.UseMarked(marked);
  static_cast<void>(engine.EncryptTo(Opening(from), TargetOf(to)));
  return engine.outcome();
}

Outcome RunDecryptCall(CallSource from, const CallSink& to, const char* tag) {
  if (!from.stream) {
    return to.stream != nullptr
               ? RunToStream(from.path.c_str(), tag, to.stream,
                             &CNGManager::DecryptToStream, Paths::kLiteral)
               : RunFileCall(from.path.c_str(), to.path.c_str(), tag,
                             &CNGManager::DecryptFile, Paths::kLiteral);
  }
  CNGManager engine(tag != nullptr ? tag : "");
  static_cast<void>(
      engine.DecryptTo(Opening(from), CNGManager::Trailer::kMatch, TargetOf(to)));
  return engine.outcome();
}

Outcome RunCopyCall(CallSource from, const CallSink& to) {
  if (to.begin) {
    return CopyToDestination(to.begin, from.stream.get());
  }
  return CopyToDestination([&] { return platform::Replacement::Begin(to.path.c_str()); },
                           from.stream.get());
}

Outcome RunVerifyCall(CallSource from, const char* tag) {
  CNGManager engine(tag != nullptr ? tag : "");
  static_cast<void>(engine.DecryptTo(
      Opening(from),
      tag != nullptr ? CNGManager::Trailer::kMatch : CNGManager::Trailer::kDrop,
      Target{}));
  return engine.outcome();
}

namespace {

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
  return told && first == kContainerMarker && left >= kHeaderLength &&
         IsWholeCiphertext(left - kHeaderLength);
}

}  // namespace

Outcome RunShowStream(platform::File in, std::FILE* out, bool& decrypted) {
  CNGManager engine{std::string()};
  // A file that can be measured and read again streams: a whole container
  // has its tail checked before its content goes out; anything else goes
  // out as it is.
  bool told = false;
  if (WholeLayout(in.get(), told)) {
    decrypted = engine.DecryptTo(platform::StreamSource(std::move(in)),
                                 CNGManager::Trailer::kDrop, Target{{}, out});
    return engine.outcome();
  }
  if (told) {
    HeldFile none;
    none.source = std::move(in);
    return PassThrough(none, out);
  }
  HeldFile held;
  decrypted = engine.Unseal(platform::StreamSource(std::move(in)),
                            CNGManager::Trailer::kDrop, held);
  if (decrypted) {
    return WriteStream(out, held.Content());
  }
  const Outcome why = engine.outcome();
  if (why.cause == Cause::kNotEncrypted) {
    return PassThrough(held, out);
  }
  // Begins with the marker but is cut short, or its ciphertext is not whole
  // blocks: no container, and its bytes are still as they were read.
  if (why.cause == Cause::kMalformed && held.state == HeldFile::State::kRead &&
      !IsWholeCiphertext(held.cipher_length)) {
    if (const Outcome head = WriteStream(out, {held.header.data(), held.header_length});
        !head.done()) {
      return head;
    }
    return WriteStream(out, {held.block.get(), held.cipher_length});
  }
  return why;
}

}  // namespace mirdcng
