#include <algorithm>
#include <utility>

#include "platform/files/windows_files.h"
#include "platform/files/writable_file.h"

namespace mirdcng::platform {

IoResult WritableFile::Write(std::span<const std::uint8_t> bytes) {
  IoResult result;
  while (result.count < bytes.size()) {
    const auto wanted = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - result.count, DWORD{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + result.count, wanted,
                   &wrote, nullptr)) {
      result.error = ErrnoOf(GetLastError());
      break;
    }
    if (wrote == 0) {
      result.error = EIO;
      break;
    }
    result.count += wrote;
  }
  return result;
}

int WritableFile::Close() {
  if (handle_ == -1) {
    return 0;
  }
  return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)))
             ? 0
             : ErrnoOf(GetLastError());
}

}  // namespace mirdcng::platform
