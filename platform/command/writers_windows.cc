#include "platform/command/windows_folders.h"
#include "platform/command/writers.h"

namespace mirdcng::platform {
namespace {

// Reading and deletion are shared, so that the file can still be renamed
// over (a replacement of it by this very command, say); writing is not.
constexpr DWORD kShareNoWriting = FILE_SHARE_READ | FILE_SHARE_DELETE;

ReadableFile Known(ReadableFile file) {
  if (file) {
    file.MarkWritersKnown();
  }
  return file;
}

}  // namespace

ReadableFile OpenDenyingWriters(const char* path, WriterCheck* /*check*/) {
  return Known(internal::OpenForReadingShared(path, kShareNoWriting));
}

ReadableFile OpenDenyingWritersAt(const Folder& folder, const std::string& name,
                                  WriterCheck* /*check*/, bool /*looked*/) {
  return Known(internal::OpenForReadingAt(folder, name, kShareNoWriting));
}

void AskWriters(ReadableFile& /*file*/, WriterCheck* /*check*/) {}

}  // namespace mirdcng::platform
