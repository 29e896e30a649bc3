// Writing a result to an open stream (the command's standard output) as it
// comes.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_SINK_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_SINK_H_

#include <cstdint>
#include <cstdio>
#include <span>

#include "fileops/core.h"

namespace mirdcng {

// StreamSink puts a result into the open stream `out` as it comes, each piece
// written and flushed (platform::WriteStream): a conversion's Target for a
// stream. A piece that cannot be written whole is kDestinationUnwritable,
// with the system's error; what was written before it stays written.
class StreamSink final : public ChunkSink {
 public:
  explicit StreamSink(std::FILE* out) : out_(out) {}
  Outcome Put(std::span<const std::uint8_t> bytes) override;

 private:
  std::FILE* out_;
};

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_STREAM_SINK_H_
