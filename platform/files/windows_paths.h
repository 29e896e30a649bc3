// Windows: the narrow paths the library and the command are given, as the
// system's wide calls take them. The narrow calls (CreateFileA and the rest)
// take no path of MAX_PATH characters or more, whatever its form; the wide
// ones take any path in the extended form (\\?\), and a plain one beyond that
// limit only where the machine's policy and the program's manifest both allow.
#ifndef MIRDCNG_PLATFORM_FILES_WINDOWS_PATHS_H_
#define MIRDCNG_PLATFORM_FILES_WINDOWS_PATHS_H_

#include <string>
#include <string_view>

namespace mirdcng::platform {

// WideOf is `narrow` converted with the code page the narrow file calls
// take (the process's ANSI one, or its OEM one after SetFileApisToOEM), as
// CreateFileA converts it.
std::wstring WideOf(std::string_view narrow);

// NarrowOf is `wide` (a name the system gave) in that same code page.
std::string NarrowOf(std::wstring_view wide);

// ExtendedPath is `path` in the extended form that the wide calls take at
// any length (\\?\C:\..., \\?\UNC\server\share\...): absolute, with
// backslashes, "." and ".." resolved, as the system resolves a plain path,
// since that form turns the system's own resolving off. Only where the
// resolved path passes the classic limit; a shorter one, one in the extended
// form already, and one that cannot be resolved stay as they are.
std::wstring ExtendedPath(std::wstring path);

// SystemPath is the narrow `path` as this build's file calls hand it to the
// system. Each variant of the platform layer defines it (platform/
// CMakeLists.txt): the library's converts it and nothing more, so that the
// exports open what the host's own C runtime would; the command's gives it
// as ExtendedPath does, so that the command reaches every file.
std::wstring SystemPath(const char* path);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_WINDOWS_PATHS_H_
