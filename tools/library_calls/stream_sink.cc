/*
 * Writes each piece to the held stream through platform::WriteStream, returning its outcome.
 */
#include "tools/library_calls/stream_sink.h"

#include "platform/command/standard_streams.h"

namespace mirdcng {

Outcome StreamSink::Put(std::span<const std::uint8_t> bytes) {
  return platform::WriteStream(out_, bytes);
}

}  // namespace mirdcng
