/*
 * POSIX side of the writer check. Each opener opens the file as usual and then calls AskWriters.
 * AskWriters tries a read lease on a regular file that is open for reading only, then either marks
 * the file as known to have no writers or refuses it.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/writers.h"

namespace mirdcng::platform {

void AskWriters(ReadableFile& file) {
  if (!file || !file.AtPlaces()) {
    return;  // no regular file: a pipe's bytes are read once, as they come
  }
  const auto descriptor = static_cast<int>(file.handle());
  const int flags = fcntl(descriptor, F_GETFL);
  // A read lease needs a descriptor open for reading alone; with any other mode, or a failed
  // F_GETFL, the question stays unasked.
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
    return;
  }
#if defined(F_SETLEASE)
  // When the lease is granted, no one held the file for writing. The lease is dropped at once to
  // keep the SIGIO window short. An error other than EAGAIN leaves writers_known false.
  if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
    static_cast<void>(fcntl(descriptor, F_SETLEASE, F_UNLCK));
    file.MarkWritersKnown();
  } else if (errno == EAGAIN) {
    file.RefuseHeldForWriting();
  }
#endif
}

ReadableFile OpenDenyingWriters(const char* path) {
  ReadableFile file = OpenForReading(path);
  AskWriters(file);
  return file;
}

ReadableFile OpenDenyingWritersAt(const Folder& folder, const std::string& name) {
  ReadableFile file = OpenForReadingAt(folder, name);
  AskWriters(file);
  return file;
}

}  // namespace mirdcng::platform
