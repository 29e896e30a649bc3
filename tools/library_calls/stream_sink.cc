#include "tools/library_calls/stream_sink.h"

#include "platform/command/standard_streams.h"

namespace mirdcng {

Outcome StreamSink::Put(std::span<const std::uint8_t> bytes) {
  const platform::IoResult written = platform::WriteStream(out_, bytes);
  return written.error == 0 ? Outcome{}
                            : Outcome{Cause::kDestinationUnwritable, written.error};
}

}  // namespace mirdcng
