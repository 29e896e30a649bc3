/*
 * Answers the identity and state questions on Windows. Identity comes from a handle opened for
 * attributes alone, and state from the system handle behind a C stream's descriptor, which is
 * passed to the shared facts helper.
 */
#include <cstdio>

#include "platform/command/file_identity.h"
#include "platform/files/windows_files.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {

std::optional<FileIdentity> IdentityOf(const char* path) {
  // Attributes only, shared with everyone: the host may hold the file open.
  HANDLE handle =
      CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<FileIdentity> identity;
  if (GetFileInformationByHandle(handle, &info)) {
    // The volume serial number is paired with the 64-bit file index built from its two halves:
    // high 0x1 and low 0x2 give 0x100000002.
    identity =
        FileIdentity{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  }
  // The handle is closed whether or not the information was read, so a failed query returns
  // nothing and leaks nothing.
  CloseHandle(handle);
  return identity;
}

std::optional<FileState> StateOf(std::FILE* file) {
  const int descriptor = file != nullptr ? _fileno(file) : -1;
  const HANDLE handle = descriptor >= 0
                            ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))
                            : INVALID_HANDLE_VALUE;
  return internal::FactsOf(handle).state;
}

}  // namespace mirdcng::platform
