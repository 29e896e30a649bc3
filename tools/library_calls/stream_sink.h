// Writing a result to an open stream (the command's standard output), whole
// or as it comes.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_SINK_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_SINK_H_

#include <cstdint>
#include <cstdio>
#include <span>

#include "engine/chunk_pump.h"
#include "engine/outcome.h"

namespace mirdcng {

// WriteStream writes `content` to the open stream `out` and flushes it.
// Returns kDone, or kDestinationUnwritable with the system's error; what was
// written before a failure stays written.
[[nodiscard]] Outcome WriteStream(std::FILE* out, std::span<const std::uint8_t> content);

// StreamSink puts a streamed result into `out` as it comes, each piece
// written and flushed by WriteStream: a conversion's Target for a stream.
class StreamSink final : public ChunkSink {
 public:
  explicit StreamSink(std::FILE* out) : out_(out) {}
  Outcome Put(std::span<const std::uint8_t> bytes) override {
    return WriteStream(out_, bytes);
  }

 private:
  std::FILE* out_;
};

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_SINK_H_
