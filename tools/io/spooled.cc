#include "tools/io/spooled.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>
#include <vector>

#include "platform/command/standard_streams.h"

namespace mirdcng::tool {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

// Want is how much of what is left of `count` (all, when none) one read takes.
std::size_t Want(std::optional<std::uint64_t> count, std::uint64_t done) {
  return count ? static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, *count - done))
               : kChunk;
}

// Copy moves `count` bytes (to the end, when none) from `from` into the
// spool `to`, or fails as what failed.
Outcome Copy(BufferedInput& from, platform::WritableFile& to,
             std::optional<std::uint64_t> count, std::uint64_t& copied) {
  std::vector<std::uint8_t> chunk(kChunk);
  copied = 0;
  while (!count || copied < *count) {
    const std::size_t want = Want(count, copied);
    std::size_t got = 0;
    const Outcome read = from.Read({chunk.data(), want}, got);
    if (const Outcome written = to.Write({chunk.data(), got}); !written.done()) {
      return {Cause::kSpoolUnwritable, written.error};
    }
    copied += got;
    if (!read.done()) {
      return read;
    }
    if (got < want) {  // the end came first
      return count ? Outcome{Cause::kSourceReadFailed, EPIPE} : Outcome{};
    }
  }
  return {};
}

}  // namespace

Spooled SpoolFrom(BufferedInput& from, std::optional<std::uint64_t> count) {
  Spooled spooled;
  platform::WritableFile spool;
  spooled.status = platform::OpenSpool(spool);
  if (spooled.status.done()) {
    spooled.status = Copy(from, spool, count, spooled.size);
  }
  if (spooled.status.done()) {
    spooled.file = platform::ReadSpool(std::move(spool));
  }
  return spooled;
}

Spooled SpoolStandardInput() {
  BufferedInput input(platform::StandardInput());
  return SpoolFrom(input);
}

Outcome WriteOut(const Spooled& blob) {
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t at = 0; at < blob.size;) {
    std::size_t got = 0;
    if (const Outcome read =
            blob.file.ReadAt(at, {chunk.data(), Want(blob.size, at)}, got);
        !read.done() || got == 0) {
      return read.done() ? SystemFailure(Cause::kSourceReadFailed, 0)
                         : read;  // cut short
    }
    if (const Outcome written = platform::WriteStandardOutput({chunk.data(), got});
        !written.done()) {
      return written;
    }
    at += got;
  }
  return platform::FlushStandardOutput();
}

bool Skip(BufferedInput& from, std::uint64_t count) {
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t skipped = 0; skipped < count;) {
    std::size_t got = 0;
    static_cast<void>(from.Read({chunk.data(), Want(count, skipped)}, got));
    if (got == 0) {
      return false;  // the end, or a failure that status() keeps
    }
    skipped += got;
  }
  return true;
}

std::optional<bool> Sealed(Spooled& blob, lib::ChunkPump* pump, Outcome& why) {
  const lib::Classification found =
      lib::Classify(blob.file, lib::Depth::kDecryption, pump);
  why = found.outcome;
  // A whole layout that does not decrypt was read well: the outcome says why.
  if (!blob.file || why.cause == Cause::kSourceReadFailed ||
      why.cause == Cause::kOutOfMemory) {
    return std::nullopt;
  }
  return found.kind == lib::Kind::kDecrypts;
}

platform::ReadableFile Again(const platform::ReadableFile& spool) {
  return platform::ReopenSpool(spool);
}

}  // namespace mirdcng::tool
