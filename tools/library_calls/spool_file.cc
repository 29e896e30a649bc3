/*
 * Opens a nameless read-write temporary file for spooling. On Windows it is an unshared,
 * delete-on-close file in the temp folder, wrapped in a C descriptor. Elsewhere it is an O_TMPFILE
 * file in TMPDIR or /tmp, or else a mkostemp file that is unlinked at once. OpenSpoolFile wraps
 * the descriptor as an unbuffered file, or returns null with errno set.
 */
#include "tools/library_calls/spool_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/files/windows_files.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mirdcng {
namespace {

#if defined(_WIN32)

int OpenDescriptor() {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // When the temp path does not fit the buffer, GetTempPathA returns the size it needs, which is
  // larger than MAX_PATH.
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "mdc", 0, name) == 0) {
    errno = platform::ErrnoOf(GetLastError());
    return -1;
  }
  // GetTempFileName made the file; this handle takes it over alone, and
  // deletes it when it closes.
  HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = platform::ErrnoOf(GetLastError());
    DeleteFileA(name);
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return descriptor;
}

#else

int OpenDescriptor() {
  const char* folder = std::getenv("TMPDIR");
  const std::string in = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  int descriptor = open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These are the errors open gives where the kernel or file system has no O_TMPFILE; other
  // failures are returned as they are.
  if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = in + "/.mirdcng-spool-XXXXXX";
    descriptor = mkostemp(name.data(), O_CLOEXEC);  // mode 0600
    if (descriptor >= 0) {
      unlink(name.c_str());
    }
  }
  return descriptor;
}

#endif

}  // namespace

platform::File OpenSpoolFile() {
  const int descriptor = OpenDescriptor();
  return descriptor < 0 ? nullptr : platform::UnbufferedOver(descriptor, "w+b");
}

}  // namespace mirdcng
