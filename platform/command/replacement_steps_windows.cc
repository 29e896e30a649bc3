// What only the mirdcng command asks of a replacement: one made below a folder
// held open (its trees), and one that keeps its source's mode and times. Each
// replacement commits itself (FlushFileBuffers): no batch takes one over.
#include "platform/command/replacement_steps.h"
#include "platform/files/replacement_internal.h"
#include "platform/files/windows_files.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {

Replacement ReplacementSteps::BeginAt(const Folder& folder, const std::string& name,
                                      ReplacementObserver* observer,
                                      const std::optional<FileIdentity>& reading) {
  Replacement refused;
  if (!folder.ok()) {
    return refused.Refuse(internal::Unwritable(folder.status().error));
  }
  // The name itself is looked at: a reparse point there is refused, not
  // followed (between this look and the open, a swap is not seen).
  const std::string path = JoinedPath(folder, name);
  const DWORD found = GetFileAttributesW(SystemPath(path.c_str()).c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return refused.Refuse(internal::Unwritable(ELOOP));
  }
  return Replacement::Begin(path.c_str(), observer, reading);
}

// Windows holds no file for a replacement before its commit: BeginAt's is as
// good, and the source's second handle is let go.
Replacement ReplacementSteps::BeginOver(const Folder& folder, const std::string& name,
                                        ReadableFile source, std::uint32_t /*user*/,
                                        ReplacementObserver* observer) {
  return BeginAt(folder, name, observer, source.identity());
}

// Of the mode, Windows keeps what the read-only attribute says; the times go
// through the handle at Commit and EndInPlace.
void ReplacementSteps::Keep(Replacement& replacement, const FileStamp& stamp) {
  replacement.kept_ = stamp;
}

void ReplacementSteps::CommitThrough(Replacement& /*replacement*/,
                                     ReplacementHolder* /*holder*/) {}

void RemoveTemporary(std::intptr_t, const std::string& path) noexcept {
  // Shared for deletion: it goes once its writer's handle is closed.
  DeleteFileW(SystemPath(path.c_str()).c_str());
}

}  // namespace mirdcng::platform
