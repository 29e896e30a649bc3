#include "tools/library_calls/stream_sink.h"

#include <cerrno>

namespace mirdcng {

Outcome WriteStream(std::FILE* out, std::span<const std::uint8_t> content) {
  if (content.empty()) {
    return {};  // nothing to write, and a stream that fails has not been asked to
  }
  errno = 0;
  if (std::fwrite(content.data(), 1, content.size(), out) != content.size() ||
      std::fflush(out) != 0) {
    return {Cause::kDestinationUnwritable, LastError()};
  }
  return {};
}

}  // namespace mirdcng
