// What both variants of the platform layer do with a path on Windows; which
// form a path is handed to the system in is each variant's (SystemPath).
#include "platform/files/windows_files.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {
namespace {

// The longest resolved path the plain form is sure to be taken in: a
// folder's must leave room for an 8.3 name below it, as CreateDirectory
// asks (MAX_PATH - 12, its NUL included).
constexpr std::size_t kClassicLimit = MAX_PATH - 12 - 1;

constexpr std::wstring_view kExtended = LR"(\\?\)";
constexpr std::wstring_view kDevice = LR"(\\.\)";
constexpr std::wstring_view kExtendedShare = LR"(\\?\UNC\)";

UINT FileCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// FullPath is `path` resolved as the system resolves a plain path it is
// given (the current folder, a drive's own current folder, "." and "..",
// slashes, the dots and spaces that end a name); empty where it cannot be.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  // Asked again, with the room it names, while that room grows (the current
  // folder may change between two asks).
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                          full.data(), nullptr);
    if (length == 0) {
      return {};
    }
    const bool fits = length < full.size();
    full.resize(length);
    if (fits) {
      return full;
    }
  }
  return {};
}

}  // namespace

std::wstring WideOf(std::string_view narrow) {
  const auto size = static_cast<int>(narrow.size());
  const int length =
      size == 0 ? 0
                : MultiByteToWideChar(FileCodePage(), 0, narrow.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (length > 0) {
    MultiByteToWideChar(FileCodePage(), 0, narrow.data(), size, wide.data(), length);
  }
  return wide;
}

std::string NarrowOf(std::wstring_view wide) {
  const auto size = static_cast<int>(wide.size());
  const int length = size == 0 ? 0
                               : WideCharToMultiByte(FileCodePage(), 0, wide.data(), size,
                                                     nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  if (length > 0) {
    WideCharToMultiByte(FileCodePage(), 0, wide.data(), size, narrow.data(), length,
                        nullptr, nullptr);
  }
  return narrow;
}

std::wstring ExtendedPath(std::wstring path) {
  if (path.starts_with(kExtended)) {
    return path;
  }
  std::wstring full = FullPath(path);
  if (full.size() <= kClassicLimit) {
    return path;  // the plain form takes it; or it cannot be resolved at all
  }
  if (full.starts_with(kExtended) || full.starts_with(kDevice)) {
    full[2] = L'?';  // \\.\ resolves "." and ".."; \\?\ takes the rest as it is
    return full;
  }
  if (full.starts_with(LR"(\\)")) {
    return std::wstring(kExtendedShare) + full.substr(2);  // \\server\share\...
  }
  return std::wstring(kExtended) + full;  // C:\...
}

}  // namespace mirdcng::platform
