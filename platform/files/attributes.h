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

// Uncarried is what a result did not take, and the system's reason: an
// extended attribute of the file it replaced; or, for a new file, its
// source's access ACL or owning group, `mode` then being the bits the result
// was left with instead (no one gets through them what the source denied).
struct Uncarried {
  enum class What { kAttribute, kSourceAcl, kSourceGroup };
  What what = What::kAttribute;
  std::string name;  // kAttribute: the attribute's name
  int error = 0;
  unsigned mode = 0;  // kSourceAcl, kSourceGroup
};

// Access is who may read and write a file: its permission bits and, where it
// has one, its access ACL, as the system encodes it in its extended
// attribute. Windows: the permission bits alone (docs/windows.md).
struct Access {
  unsigned mode = 0777;
  std::uint32_t group = 0;  // the owning group's id (POSIX)
  std::string acl;          // empty: none

  // Mode is the bits no wider than the ACL lets each class have: its
  // owner's, its owning group's (within the mask) and others'; the bits
  // alone where there is no ACL.
  [[nodiscard]] unsigned Mode() const;

  // ResultMode is the most a new file made from this source may allow
  // through its bits: Mode(), with the group no wider than others where the
  // file cannot be given the source's group (`group_kept` false), and, where
  // it cannot be given the ACL (`acl_kept` false), nothing that a user or
  // group the ACL names was denied.
  [[nodiscard]] unsigned ResultMode(bool group_kept, bool acl_kept) const;

  // ResultAcl is the ACL for a new file made from this source: the source's,
  // its owning group's entry no wider than others' where the file has another
  // group (`group_kept` false).
  [[nodiscard]] std::string ResultAcl(bool group_kept) const;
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

// AccessFrom is the access of the file open as `file` whose bits and group
// are known already (as its open found them): only its ACL is asked.
Access AccessFrom(int file, unsigned mode, std::uint32_t group);

// ValueOf reads the extended attribute `name` of the file open as `file`;
// false, with errno, when it has none or cannot be read.
bool ValueOf(int file, const char* name, std::string& value);

}  // namespace internal
}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_
