// The command's pump for the library's streamed calls (engine/chunk_pump.h
// through the door): a reader thread filling chunks ahead, the caller's
// thread running the cipher, a writer thread draining behind, three buffers
// in turn, so that the disk and the cipher work at once. A file of one chunk
// starts no thread: it goes through in turn, on the caller's thread.
#ifndef MIRDCNG_TOOLS_IO_CHUNK_THREADS_H_
#define MIRDCNG_TOOLS_IO_CHUNK_THREADS_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "tools/library_calls/command_door.h"

namespace mirdcng::tool {

// Moved is told, from the writer's thread, how many bytes each chunk put out
// (progress inside one large file).
using Moved = std::function<void(std::uint64_t bytes)>;

[[nodiscard]] std::unique_ptr<door::ChunkPump> MakeThreadedPump(Moved moved = {});

// ChunksMoved makes the pumps made on this thread while it lives tell
// `moved` of their bytes (the pumps are made on the thread of the call that
// streams: a worker's).
class ChunksMoved {
 public:
  explicit ChunksMoved(Moved moved);
  ~ChunksMoved();
  ChunksMoved(const ChunksMoved&) = delete;
  ChunksMoved& operator=(const ChunksMoved&) = delete;

 private:
  Moved moved_;
  const Moved* outer_;
};

// MakePumpHere is MakeThreadedPump, telling what this thread's ChunksMoved
// says, if any.
[[nodiscard]] std::unique_ptr<door::ChunkPump> MakePumpHere();

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_CHUNK_THREADS_H_
