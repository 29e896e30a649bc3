// The command's pump for the library's streamed calls (engine/chunk_pump.h
// through library.h): a reader thread filling chunks ahead, the caller's
// thread running the cipher, a writer thread draining behind, three buffers
// in turn, so that the disk and the cipher work at once. A file of one chunk
// starts no thread: it goes through in turn, on the caller's thread.
#ifndef MIRDCNG_TOOLS_IO_CHUNK_THREADS_H_
#define MIRDCNG_TOOLS_IO_CHUNK_THREADS_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "tools/library_calls/library.h"

namespace mirdcng::tool {

// Moved is told, from the writer's thread, how many bytes each chunk put out
// (progress inside one large file).
using Moved = std::function<void(std::uint64_t bytes)>;

// MakeThreadedPump makes a pump for the calls of one file (each pass of the
// file runs through it in turn: a derived IV's hash, then the seal), which
// tells `moved` of the bytes it writes.
[[nodiscard]] std::unique_ptr<lib::ChunkPump> MakeThreadedPump(Moved moved = {});

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_CHUNK_THREADS_H_
