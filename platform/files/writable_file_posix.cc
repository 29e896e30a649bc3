/*
 * POSIX side of WritableFile. Write calls the seam's write again and again until the whole span is
 * taken. Close forgets the descriptor before it reports the close's result, so the destructor and
 * move assignment never close it a second time.
 */
#include <cerrno>
#include <utility>

#include "platform/files/writable_file.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {

Outcome WritableFile::Write(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  while (count < bytes.size()) {
    const long wrote = internal::Write(static_cast<int>(handle_), bytes.data() + count,
                                       bytes.size() - count);
    // A write cut short by a signal is tried again, not reported as a failure.
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      // A write that took nothing and said nothing is EIO.
      return SystemFailure(Cause::kDestinationUnwritable, wrote < 0 ? errno : 0);
    }
    count += static_cast<std::size_t>(wrote);
    written_ += static_cast<std::uint64_t>(wrote);
  }
  return {};
}

Outcome WritableFile::Close() {
  if (handle_ == -1) {
    return {};
  }
  // handle_ is -1 before close runs, so a failed close still leaves nothing to close again.
  if (internal::Close(static_cast<int>(std::exchange(handle_, -1))) != 0) {
    return SystemFailure(Cause::kDestinationUnwritable, errno);
  }
  return {};
}

}  // namespace mirdcng::platform
