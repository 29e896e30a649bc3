// The library's paths: converted and nothing more, so that the exports open
// the very file the host's own C runtime would (its fopen converts a narrow
// path so and hands it to CreateFileW); a host that passes the extended form
// (\\?\) reaches any length, as it does with fopen (docs/hosts.md).
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {

std::wstring SystemPath(const char* path) { return WideOf(path); }

}  // namespace mirdcng::platform
