/*
 * Windows side of WritableFile. Write hands the span to WriteFile in pieces until every byte is
 * written, and Close gives the handle up before CloseHandle reports its result.
 */
#include <algorithm>
#include <utility>

#include "platform/files/windows_files.h"
#include "platform/files/writable_file.h"

namespace mirdcng::platform {

Outcome WritableFile::Write(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  while (count < bytes.size()) {
    // WriteFile takes a DWORD count, so each call asks for at most 1 GiB; a 3 GiB span takes three
    // full calls, for example.
    const auto wanted =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - count, DWORD{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + count, wanted,
                   &wrote, nullptr)) {
      return SystemFailure(Cause::kDestinationUnwritable, ErrnoOf(GetLastError()));
    }
    if (wrote == 0) {
      return SystemFailure(Cause::kDestinationUnwritable, 0);  // taken as EIO
    }
    count += wrote;
    written_ += wrote;
  }
  return {};
}

Outcome WritableFile::Close() {
  if (handle_ == -1) {
    return {};
  }
  // The handle is forgotten first, so a failed CloseHandle is never followed by a second close
  // from the destructor.
  if (!CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)))) {
    return SystemFailure(Cause::kDestinationUnwritable, ErrnoOf(GetLastError()));
  }
  return {};
}

}  // namespace mirdcng::platform
