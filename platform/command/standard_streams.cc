// What the command's standard streams do the same way on every system.
#include "platform/command/standard_streams.h"

#include <cerrno>
#include <cstdio>

namespace mirdcng::platform {

IoResult WriteStream(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return {};  // nothing to write, and a stream that fails has not been asked to
  }
  errno = 0;
  IoResult result{std::fwrite(bytes.data(), 1, bytes.size(), out), 0};
  if (result.count != bytes.size() || std::fflush(out) != 0) {
    result.error = errno != 0 ? errno : EIO;
  }
  return result;
}

}  // namespace mirdcng::platform
