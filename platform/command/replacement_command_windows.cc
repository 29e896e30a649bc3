// What only the mirdcng command asks of a replacement: one made below a folder
// held open (its trees), and one that keeps its source's mode and times.
#include "platform/command/folder.h"
#include "platform/files/replacement.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {

Replacement Replacement::BeginAt(const Folder& folder, const std::string& name,
                                 ReplacementObserver* observer,
                                 const std::optional<FileIdentity>& reading) {
  Replacement refused;
  if (!folder.ok()) {
    return refused.End(State::kRefused, folder.error());
  }
  // The name itself is looked at: a reparse point there is refused, not
  // followed (between this look and the open, a swap is not seen).
  const std::string path = JoinedPath(folder, name);
  const DWORD found = GetFileAttributesA(path.c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return refused.End(State::kRefused, ELOOP);
  }
  return Begin(path.c_str(), observer, reading);
}

// Of the mode, Windows keeps what the read-only attribute says; the times go
// through the handle at Commit and EndInPlace.
void Replacement::Keep(const FileStamp& stamp) { kept_ = stamp; }

}  // namespace mirdcng::platform
