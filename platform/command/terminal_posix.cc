/*
 * Answers the terminal questions on POSIX through each stream's descriptor: isatty for a terminal,
 * TIOCGWINSZ for its width, and, where the system has it, the pipe-size fcntl to enlarge a pipe.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/command/terminal.h"

namespace mirdcng::platform {

bool IsTerminal(StandardStream stream) { return isatty(static_cast<int>(stream)) != 0; }

void WidenPipe(StandardStream stream) {
#if defined(F_SETPIPE_SZ)
  constexpr int kChunk = 1 << 20;
  struct stat info {};
  const int descriptor = static_cast<int>(stream);
  // Only a pipe smaller than 1 MiB is grown; a failed F_SETPIPE_SZ leaves it as it was.
  if (fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode) &&
      fcntl(descriptor, F_GETPIPE_SZ) < kChunk) {
    static_cast<void>(fcntl(descriptor, F_SETPIPE_SZ, kChunk));
  }
#else
  static_cast<void>(stream);
#endif
}

namespace internal {

std::size_t ReportedColumns(StandardStream stream) {
  struct winsize size {};
  return ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace internal
}  // namespace mirdcng::platform
