#include "platform/command/text_file.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {

std::optional<std::string> ReadTextFile(const char* path, int& error) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrnoOf(GetLastError());
    return std::nullopt;
  }
  std::string text;
  char chunk[1 << 14];
  DWORD got = 0;
  error = 0;
  for (;;) {
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      const DWORD why = GetLastError();
      error = why == ERROR_BROKEN_PIPE || why == ERROR_HANDLE_EOF ? 0 : ErrnoOf(why);
      break;
    }
    if (got == 0) {
      break;
    }
    text.append(chunk, got);
  }
  CloseHandle(file);
  return error != 0 ? std::nullopt : std::optional<std::string>(std::move(text));
}

}  // namespace mirdcng::platform
