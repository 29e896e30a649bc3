// Bytes of a stream copied into an unnamed temporary (platform::OpenSpool, owner
// only, gone once closed), for the git commands: a filter looks at a blob
// and still passes it on as it came, and the guard checks each blob of a
// stream of many as a file.
#ifndef MIRDCNG_TOOLS_IO_SPOOLED_H_
#define MIRDCNG_TOOLS_IO_SPOOLED_H_

#include <cstdint>
#include <optional>

#include "tools/io/buffered_input.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {

// Spooled is a spool file holding `size` bytes, read from its start; or,
// when `file` is none, why not in `status`: kSpoolUnwritable, or the read
// that failed.
struct Spooled {
  platform::ReadableFile file;
  std::uint64_t size = 0;
  Outcome status;
};

// SpoolFrom copies `count` bytes of `from` (all, to its end, when none is
// given) into a new spool file. Fewer bytes than `count` fail
// (kSourceReadFailed, EPIPE).
Spooled SpoolFrom(BufferedInput& from, std::optional<std::uint64_t> count = std::nullopt);

// SpoolStandardInput is SpoolFrom standard input, read as bytes.
Spooled SpoolStandardInput();

// WriteOut writes the whole of `blob` to standard output, or fails as the
// read or write that failed.
[[nodiscard]] Outcome WriteOut(const Spooled& blob);

// Skip reads `count` bytes of `from` and keeps none; false when there are
// fewer, or a read fails.
bool Skip(BufferedInput& from, std::uint64_t count);

// Sealed says whether `blob` is sealed, as the git commands take it: a
// whole container that decrypts. Nothing, `why` saying why, when it could
// not be read.
std::optional<bool> Sealed(Spooled& blob, lib::ChunkPump* pump, Outcome& why);

// Again is the spool file `spool` opened once more, for a call that takes
// its source and closes it; each is read at its own places. None, its
// status() saying why, when it cannot be had.
platform::ReadableFile Again(const platform::ReadableFile& spool);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_SPOOLED_H_
