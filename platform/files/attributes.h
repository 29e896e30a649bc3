// What a replaced file carries to its result besides its owner and mode: its
// extended attributes, as the system keeps them beside the content (user
// attributes, POSIX ACLs, security labels). POSIX only: on Windows a result
// takes its folder's permissions (docs/windows.md).
#ifndef MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_
#define MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace mirdcng::platform {

// Uncarried is an attribute of a replaced file that its result does not
// have, and the system's reason; or, `of_source`, the access ACL of the
// source that a new file could not be given (its group then gets no more
// than the ACL gave the file's group).
struct Uncarried {
  std::string name;
  int error = 0;
  bool of_source = false;
};

// Access is who may read and write a file: its permission bits and, where it
// has one, its access ACL, as the system encodes it in its extended
// attribute. Windows: the permission bits alone (docs/windows.md).
struct Access {
  unsigned mode = 0777;
  std::string acl;  // empty: none

  // Mode is the bits no wider than the ACL lets each class have: its
  // owner's, its owning group's (within the mask) and others'; the bits
  // alone where there is no ACL.
  [[nodiscard]] unsigned Mode() const;
};

// AccessOf returns the access of the regular file open as `handle` (a
// descriptor; a HANDLE on Windows); nothing is read of its content.
[[nodiscard]] Access AccessOf(std::intptr_t handle);

// kAccessAcl names the extended attribute that holds a file's access ACL.
inline constexpr const char* kAccessAcl = "system.posix_acl_access";

namespace internal {

// CarryAttributes gives the file open as `to` every extended attribute of the
// file open as `from`, with its value. One that `to` has already with that
// value (a label its folder gave it) is left as it is; each the system
// refuses to read or set goes into `uncarried`. A file system without
// extended attributes has none to carry.
void CarryAttributes(int from, int to, std::vector<Uncarried>& uncarried);

// ValueOf reads the extended attribute `name` of the file open as `file`;
// false, with errno, when it has none or cannot be read.
bool ValueOf(int file, const char* name, std::string& value);

}  // namespace internal
}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_
