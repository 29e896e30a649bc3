// What a replaced file carries to its result besides its owner and mode: its
// extended attributes, as the system keeps them beside the content (user
// attributes, POSIX ACLs, security labels). POSIX only: on Windows a result
// takes its folder's permissions (docs/windows.md).
#ifndef MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_
#define MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_

#include <string>
#include <vector>

namespace mirdcng::platform {

// Uncarried is an attribute of a replaced file that its result does not
// have, and the system's reason.
struct Uncarried {
  std::string name;
  int error = 0;
};

namespace internal {

// CarryAttributes gives the file open as `to` every extended attribute of the
// file open as `from`, with its value. One that `to` has already with that
// value (a label its folder gave it) is left as it is; each the system
// refuses to read or set goes into `uncarried`. A file system without
// extended attributes has none to carry.
void CarryAttributes(int from, int to, std::vector<Uncarried>& uncarried);

}  // namespace internal
}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_ATTRIBUTES_H_
