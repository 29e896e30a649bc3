/*
 * Asks the system about a standard stream: whether a console or terminal is behind it, how many
 * columns wide it is, and, where pipes can be resized, widens a pipe behind it.
 */
#include "tools/io/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mirdcng::tool {

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  // _isatty is true of every character device, NUL included; only a console
  // has a console mode.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

std::size_t TerminalWidth(std::FILE* stream) {
#if defined(_WIN32)
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) {
    return 0;
  }
  // The window's edges are inclusive, so columns 0 to 79 make 80.
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  struct winsize size {};
  // A failed ioctl, as on a file or a pipe, gives 0 columns.
  return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
#endif
}

void WidenPipe(std::FILE* stream) {
#if defined(F_SETPIPE_SZ)
  constexpr int kChunk = 1 << 20;
  struct stat info {};
  const int descriptor = fileno(stream);
  // Only a FIFO now smaller than 1 MiB is resized, so a larger one is never shrunk; a refused
  // resize is ignored.
  if (fstat(descriptor, &info) == 0 && S_ISFIFO(info.st_mode) &&
      fcntl(descriptor, F_GETPIPE_SZ) < kChunk) {
    static_cast<void>(fcntl(descriptor, F_SETPIPE_SZ, kChunk));
  }
#else
  // Where pipes cannot be resized, the stream goes unused.
  static_cast<void>(stream);
#endif
}

}  // namespace mirdcng::tool
