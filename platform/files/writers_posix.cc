#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/writers.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {
namespace {

// Asks through the descriptor `descriptor`, open for reading only.
void Ask(int descriptor, Opened& opened) {
#if defined(F_SETLEASE)
  if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
    static_cast<void>(fcntl(descriptor, F_SETLEASE, F_UNLCK));
    opened.writers_known = true;
  } else if (errno == EAGAIN) {
    opened.held_for_writing = true;
    opened.file.reset();
  }
#else
  static_cast<void>(descriptor);
  static_cast<void>(opened);
#endif
}

}  // namespace

void AskWriters(Opened& opened) {
  if (!opened.file) {
    return;
  }
  const int descriptor = fileno(internal::RealStream(opened.file.get()));
  struct stat info {};
  const int flags = fcntl(descriptor, F_GETFL);
  // A pipe's bytes are read once, as they come: no one can change them.
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
      (flags & O_ACCMODE) == O_RDONLY) {
    Ask(descriptor, opened);
  }
}

Opened OpenDenyingWriters(const char* path) {
  Opened opened = OpenForReading(path);
  AskWriters(opened);
  return opened;
}

Opened OpenDenyingWritersAt(const Folder& folder, const std::string& name) {
  Opened opened = OpenForReadingAt(folder, name);
  AskWriters(opened);
  return opened;
}

}  // namespace mirdcng::platform
