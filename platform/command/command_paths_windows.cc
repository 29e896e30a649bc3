// The command's paths: in the extended form where they pass the classic
// limit, so that the command reaches every file the file system holds, on
// any machine, whatever its long-path policy (docs/windows.md). The path as
// given stays the command's own, for its messages.
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {

std::wstring SystemPath(const char* path) { return ExtendedPath(WideOf(path)); }

}  // namespace mirdcng::platform
