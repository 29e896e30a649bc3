#include "platform/files/windows_files.h"
#include "platform/files/writers.h"

namespace mirdcng::platform {
namespace {

// Reading and deletion are shared, so that the file can still be renamed
// over (a replacement of it by this very command, say); writing is not.
constexpr DWORD kShareNoWriting = FILE_SHARE_READ | FILE_SHARE_DELETE;

Opened Known(Opened opened) {
  opened.writers_known = opened.file != nullptr;
  return opened;
}

}  // namespace

Opened OpenDenyingWriters(const char* path) {
  return Known(internal::OpenForReadingShared(path, kShareNoWriting));
}

Opened OpenDenyingWritersAt(const Folder& folder, const std::string& name) {
  return Known(internal::OpenForReadingAt(folder, name, kShareNoWriting));
}

void AskWriters(Opened& /*opened*/) {}

}  // namespace mirdcng::platform
