#include <cerrno>
#include <utility>

#include "platform/files/writable_file.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {

IoResult WritableFile::Write(std::span<const std::uint8_t> bytes) {
  IoResult result;
  while (result.count < bytes.size()) {
    const long wrote =
        internal::Write(static_cast<int>(handle_), bytes.data() + result.count,
                        bytes.size() - result.count);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      result.error = wrote < 0 && errno != 0 ? errno : EIO;
      break;
    }
    result.count += static_cast<std::size_t>(wrote);
  }
  return result;
}

int WritableFile::Close() {
  if (handle_ == -1) {
    return 0;
  }
  return internal::Close(static_cast<int>(std::exchange(handle_, -1))) == 0 ? 0 : errno;
}

}  // namespace mirdcng::platform
