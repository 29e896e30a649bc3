#include "tools/io/spooled.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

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
int Copy(std::FILE* from, lib::WritableFile& to, std::optional<std::uint64_t> count,
         std::uint64_t& copied) {
  std::vector<std::uint8_t> chunk(kChunk);
  copied = 0;
  errno = 0;
  while (!count || copied < *count) {
    const std::size_t got = std::fread(chunk.data(), 1, Want(count, copied), from);
    if (got == 0) {
      return std::ferror(from) != 0 ? (errno != 0 ? errno : EIO) : (count ? EPIPE : 0);
    }
    if (const lib::IoResult written = to.Write({chunk.data(), got}); written.error != 0) {
      return written.error;
    }
    copied += got;
  }
  return 0;
}

}  // namespace

Spooled SpoolFrom(std::FILE* from, std::optional<std::uint64_t> count) {
  Spooled spooled;
  lib::WritableFile spool = lib::OpenSpool(spooled.error);
  if (spool) {
    spooled.error = Copy(from, spool, count, spooled.size);
  }
  if (spooled.error == 0) {
    spooled.file = lib::ReadSpool(std::move(spool));
  }
  return spooled;
}

Spooled SpoolStandardInput() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return SpoolFrom(stdin);
}

int WriteOut(const Spooled& blob, std::FILE* to) {
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t at = 0; at < blob.size;) {
    const lib::IoResult read = blob.file.ReadAt(at, {chunk.data(), Want(blob.size, at)});
    if (read.error != 0 || read.count == 0) {
      return read.error != 0 ? read.error : EIO;
    }
    errno = 0;
    if (std::fwrite(chunk.data(), 1, read.count, to) != read.count) {
      return errno != 0 ? errno : EIO;
    }
    at += read.count;
  }
  return std::fflush(to) != 0 ? (errno != 0 ? errno : EIO) : 0;
}

bool Skip(std::FILE* from, std::uint64_t count) {
  std::vector<char> chunk(kChunk);
  for (std::uint64_t skipped = 0; skipped < count;) {
    const std::size_t got = std::fread(chunk.data(), 1, Want(count, skipped), from);
    if (got == 0) {
      return false;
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

lib::ReadableFile Again(const lib::ReadableFile& spool) {
#if defined(_WIN32)
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(spool.handle()),
                      GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    return lib::ReadableFile::Refused(lib::ReadableFile::Refusal::kFailed, EIO);
  }
  return lib::ReadableFile::Adopt(reinterpret_cast<std::intptr_t>(copy), false);
#else
  const int copy = dup(static_cast<int>(spool.handle()));
  return copy < 0 ? lib::ReadableFile::Refused(lib::ReadableFile::Refusal::kFailed, errno)
                  : lib::ReadableFile::Adopt(copy, false);
#endif
}

}  // namespace mirdcng::tool
