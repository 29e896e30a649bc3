// The shipped side of the seam (platform/system/calls.h) for the calls that
// only the command makes, so that the library carries none of them.
#include <unistd.h>

#include "platform/system/calls.h"

namespace mirdcng::platform::internal {

int SyncFileSystem(int descriptor) { return syncfs(descriptor); }

}  // namespace mirdcng::platform::internal
