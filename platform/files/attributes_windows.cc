// Windows: a result takes its folder's permissions (docs/windows.md); of a
// source's access only the read-only attribute is known, as its mode.
#include "platform/files/attributes.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {

unsigned Access::Mode() const { return mode & 0777; }
unsigned Access::ResultMode(bool /*group_kept*/, bool /*acl_kept*/) const {
  return Mode();
}
std::string Access::ResultAcl(bool /*group_kept*/) const { return acl; }

Access AccessOf(std::intptr_t handle) {
  Access access;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    access.mode = 0444;
  }
  return access;
}

}  // namespace mirdcng::platform
