// The command's paths as std::filesystem takes them. A path is a narrow
// string in the process's code page, as the library and the system's narrow
// calls take it: on Windows, UTF-8 (mirdcng.exe's manifest makes it
// the process's code page) or the legacy one on a system that ignores that.
// libstdc++ on Windows converts a narrow path with the C runtime's locale
// instead, which holds no name beyond ASCII whole; these two convert with the
// process's code page there, and change nothing elsewhere.
#ifndef MIRDCNG_TOOLS_IO_NATIVE_PATH_H_
#define MIRDCNG_TOOLS_IO_NATIVE_PATH_H_

#include <filesystem>
#include <string>

namespace mirdcng::tool {

// PathOf is the path named by `text`.
std::filesystem::path PathOf(const std::string& text);

// TextOf is `path` as a narrow string, as PathOf takes it back.
std::string TextOf(const std::filesystem::path& path);

// SystemPathOf is PathOf for the system's calls alone (a status, a size, a
// folder made): on Windows, in the form the platform layer hands the system
// (an extended one, \\?\..., beyond the classic limit), which names and
// messages never take.
std::filesystem::path SystemPathOf(const std::string& text);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_NATIVE_PATH_H_
