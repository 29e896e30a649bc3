#include "fileops/stream_calls.h"

#include <cerrno>
#include <utility>

#include "engine/byte_buffer.h"
#include "engine/cng_manager.h"
#include "fileops/call_frame.h"
#include "fileops/destination.h"

namespace mirdcng {
namespace {

// Deliver writes `bytes` to `to`; `original` puts the source back, should the
// destination be that source and an in-place write of it fail.
Outcome Deliver(std::span<const std::uint8_t> bytes, const CallSink& to,
                const Original& original) {
  if (to.stream != nullptr) {
    return WriteStream(to.stream, bytes);
  }
  if (to.begin) {
    return WriteDestination(to.begin, {bytes}, original);
  }
  return WriteDestination(to.path, {bytes}, original);
}

// Finish delivers `held`'s result `bytes` when the engine's step was `done`.
// A source read from a stream of unknown file is no file that the destination
// could be: nothing is put back then.
Outcome Finish(CNGManager& engine, bool done, HeldFile& held,
               std::span<const std::uint8_t> bytes, const CallSink& to,
               const std::optional<platform::FileIdentity>& identity) {
  if (!done) {
    return engine.outcome();
  }
  if (!identity) {
    return Deliver(bytes, to, Original{});
  }
  return Deliver(bytes, to, Original{identity, [&] { return engine.Restore(held); }});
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
  HeldFile held;
  const bool sealed = engine.Seal(platform::StreamSource(std::move(from.stream)), held);
  return Finish(engine, sealed, held,
                sealed ? held.Container() : std::span<const std::uint8_t>(), to,
                from.identity);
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
  HeldFile held;
  const bool unsealed = engine.Unseal(platform::StreamSource(std::move(from.stream)),
                                      CNGManager::Trailer::kMatch, held);
  return Finish(engine, unsealed, held,
                unsealed ? held.Content() : std::span<const std::uint8_t>(), to,
                from.identity);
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
  HeldFile held;
  const bool whole = engine.Unseal(
      platform::StreamSource(std::move(from.stream)),
      tag != nullptr ? CNGManager::Trailer::kMatch : CNGManager::Trailer::kDrop, held);
  return whole ? Outcome{} : engine.outcome();
}

Outcome RunShowStream(platform::File in, std::FILE* out, bool& decrypted) {
  CNGManager engine{std::string()};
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
