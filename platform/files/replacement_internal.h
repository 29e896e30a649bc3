// What replacement.cc shares with each system's own half.
#ifndef MIRDCNG_PLATFORM_FILES_REPLACEMENT_INTERNAL_H_
#define MIRDCNG_PLATFORM_FILES_REPLACEMENT_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace mirdcng::platform::internal {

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
#endif

}  // namespace mirdcng::platform::internal

#endif  // MIRDCNG_PLATFORM_FILES_REPLACEMENT_INTERNAL_H_
