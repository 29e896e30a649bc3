// Windows: a result takes its folder's permissions (docs/windows.md); of a
// source's access only the read-only attribute is known, as its mode.
#include "platform/files/attributes.h"
#include "platform/files/stamp.h"

namespace mirdcng::platform {

unsigned Access::Mode() const { return mode & 0777; }

Access AccessOf(std::FILE* file) {
  Access access;
  if (const std::optional<FileStamp> stamp = StampOf(file)) {
    access.mode = stamp->mode;
  }
  return access;
}

}  // namespace mirdcng::platform
