// What the command's Windows halves share of its folders: a file opened
// below a folder held open, with a share mode of the caller's choosing (the
// writers' question opens it denying writers).
#ifndef MIRDCNG_PLATFORM_COMMAND_WINDOWS_FOLDERS_H_
#define MIRDCNG_PLATFORM_COMMAND_WINDOWS_FOLDERS_H_

#include <string>

#include "platform/command/folder.h"
#include "platform/files/readable_file.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform::internal {

// OpenForReadingAt is OpenForReadingShared of `name` in `folder`, a reparse
// point there refused (ELOOP).
[[nodiscard]] ReadableFile OpenForReadingAt(const Folder& folder, const std::string& name,
                                            DWORD share);

}  // namespace mirdcng::platform::internal

#endif  // MIRDCNG_PLATFORM_COMMAND_WINDOWS_FOLDERS_H_
