#include <io.h>

#include "platform/command/terminal.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {
namespace {

HANDLE HandleOf(StandardStream stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(stream)));
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  // _isatty is true of every character device, NUL included; only a console
  // has a console mode.
  const HANDLE handle = HandleOf(stream);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void WidenPipe(StandardStream /*stream*/) {}  // a pipe's size is set by its maker

namespace internal {

std::size_t ReportedColumns(StandardStream stream) {
  const HANDLE handle = HandleOf(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) {
    return 0;
  }
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace internal
}  // namespace mirdcng::platform
