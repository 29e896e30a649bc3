/*
 * Reads a named file to its end on Windows in 16 KiB chunks, through a handle that shares the file
 * with all other openers; the text is emptied on any failure.
 */
#include "platform/command/text_file.h"
#include "platform/files/windows_files.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {

Outcome ReadTextFile(const char* path, std::string& text) {
  text.clear();
  const HANDLE file = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return SystemFailure(Cause::kSourceCannotOpen, ErrnoOf(GetLastError()));
  }
  char chunk[1 << 14];
  DWORD got = 0;
  Outcome read;
  for (;;) {
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      const DWORD why = GetLastError();
      // A pipe whose writer has closed, or the end of the file, ends the read as a success rather
      // than a failure.
      if (why != ERROR_BROKEN_PIPE && why != ERROR_HANDLE_EOF) {
        read = SystemFailure(Cause::kSourceReadFailed, ErrnoOf(why));
      }
      break;
    }
    if (got == 0) {
      break;
    }
    text.append(chunk, got);
  }
  CloseHandle(file);
  if (!read.done()) {
    text.clear();
  }
  return read;
}

}  // namespace mirdcng::platform
