#include "tools/io/spooled.h"

#include <algorithm>
#include <cerrno>
#include <span>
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

// Copy moves `count` bytes (to the end, when none) from `from` into `to`;
// the errno of what failed, or 0.
int Copy(BufferedInput& from, platform::WritableFile& to,
         std::optional<std::uint64_t> count, std::uint64_t& copied) {
  std::vector<std::uint8_t> chunk(kChunk);
  copied = 0;
  while (!count || copied < *count) {
    const std::size_t want = Want(count, copied);
    const platform::IoResult got = from.Read({chunk.data(), want});
    if (const platform::IoResult written = to.Write({chunk.data(), got.count});
        written.error != 0) {
      return written.error;
    }
    copied += got.count;
    if (got.error != 0) {
      return got.error;
    }
    if (got.count < want) {
      return count ? EPIPE : 0;  // the end came first
    }
  }
  return 0;
}

}  // namespace

Spooled SpoolFrom(BufferedInput& from, std::optional<std::uint64_t> count) {
  Spooled spooled;
  platform::WritableFile spool = platform::OpenSpool(spooled.error);
  if (spool) {
    spooled.error = Copy(from, spool, count, spooled.size);
  }
  if (spooled.error == 0) {
    spooled.file = platform::ReadSpool(std::move(spool));
  }
  return spooled;
}

Spooled SpoolStandardInput() {
  BufferedInput input(platform::StandardInput());
  return SpoolFrom(input);
}

int WriteOut(const Spooled& blob) {
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t at = 0; at < blob.size;) {
    const platform::IoResult read =
        blob.file.ReadAt(at, {chunk.data(), Want(blob.size, at)});
    if (read.error != 0 || read.count == 0) {
      return read.error != 0 ? read.error : EIO;
    }
    if (const int error = platform::WriteStandardOutput({chunk.data(), read.count});
        error != 0) {
      return error;
    }
    at += read.count;
  }
  return platform::FlushStandardOutput();
}

bool Skip(BufferedInput& from, std::uint64_t count) {
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t skipped = 0; skipped < count;) {
    const platform::IoResult got = from.Read({chunk.data(), Want(count, skipped)});
    if (got.count == 0) {
      return false;
    }
    skipped += got.count;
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
