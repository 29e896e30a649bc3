// What replacement.cc shares with each system's own half, and with the
// command's steps (platform/command/replacement_steps.h).
#ifndef MIRDCNG_PLATFORM_FILES_REPLACEMENT_INTERNAL_H_
#define MIRDCNG_PLATFORM_FILES_REPLACEMENT_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/outcome.h"

namespace mirdcng::platform::internal {

// Unwritable is the failure of a step that the system refused with `error`.
inline Outcome Unwritable(int error) {
  return SystemFailure(Cause::kDestinationUnwritable, error);
}
inline constexpr Outcome kNotRegular = {Cause::kDestinationNotRegular, 0};

// TemporaryName returns a fresh name for a temporary beside the file `name`,
// with a random part that no one can foresee.
std::string TemporaryName(const std::string& name);

// RandomBytes fills `out` with `length` bytes from the system's random
// source; false when it gives none (each system's half defines it).
bool RandomBytes(unsigned char* out, std::size_t length);

// SplitPath returns the folder of `path` (ending in its separator; empty for
// the current folder) and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path);

#if !defined(_WIN32)
// HoldExisting opens the existing file `name` at the open folder `folder` to
// be held while it is replaced (`extra`: more flags, O_NOFOLLOW say): one this
// process may write, held for reading (replacement_posix.cc says why); -1
// with errno otherwise.
int HoldExisting(int folder, const char* name, int extra);

// SyncFolderVia carries a rename in the open folder `folder` to the disk;
// where the folder cannot be opened to be synced (no read permission), the
// sync of `written`, the renamed file, carries it on journalling file
// systems. Best effort: the rename is done either way.
void SyncFolderVia(int folder, int written);
#endif

}  // namespace mirdcng::platform::internal

#endif  // MIRDCNG_PLATFORM_FILES_REPLACEMENT_INTERNAL_H_
