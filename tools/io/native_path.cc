/*
 * Converts between the command's narrow path text and std::filesystem::path. On Windows the text
 * goes through the ANSI code page, and SystemPathOf gives the platform's system form; on POSIX the
 * bytes pass unchanged.
 */
#include "tools/io/native_path.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/files/windows_paths.h"
#endif

namespace mirdcng::tool {

#if defined(_WIN32)
std::filesystem::path PathOf(const std::string& text) {
  // The first call, with no buffer, returns the length needed; the second call fills a string of
  // that size. A length of 0, from empty text or a failed call, gives an empty path.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      length);
  return wide;
}

std::string TextOf(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                          0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                      length, nullptr, nullptr);
  return text;
}

std::filesystem::path SystemPathOf(const std::string& text) {
  return platform::SystemPath(text.c_str());
}
#else
// On POSIX a path is its bytes, so both forms are the text itself.
std::filesystem::path PathOf(const std::string& text) { return text; }

std::filesystem::path SystemPathOf(const std::string& text) { return text; }

std::string TextOf(const std::filesystem::path& path) { return path.string(); }
#endif

}  // namespace mirdcng::tool
