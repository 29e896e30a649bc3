// Which file a name given to the command reaches, and what the file open as
// one of its streams is now, so that it can tell its own files (its standard
// output, the output folder) from those it works on, and see that a file it
// served changed meanwhile.
#ifndef MIRDCNG_PLATFORM_COMMAND_FILE_IDENTITY_H_
#define MIRDCNG_PLATFORM_COMMAND_FILE_IDENTITY_H_

#include <cstdio>
#include <optional>

#include "platform/files/readable_file.h"

namespace mirdcng::platform {

// IdentityOf returns the identity of the file at `path`, links followed
// (that of an open file is its own); nothing when it cannot be learnt (no
// such file, say).
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const char* path);

// StateOf returns the state of the regular file open as the stream `file` (a
// standard stream, say); nothing for a pipe, a terminal or a device, or when
// the system will not tell.
[[nodiscard]] std::optional<FileState> StateOf(std::FILE* file);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_FILE_IDENTITY_H_
