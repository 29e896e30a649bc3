// The errno of a failed call, never 0.
#ifndef MIRDCNG_PLATFORM_SYSTEM_LAST_ERROR_H_
#define MIRDCNG_PLATFORM_SYSTEM_LAST_ERROR_H_

#include <cerrno>

namespace mirdcng::platform {

// LastError is the errno of the system call that just failed, or EIO where
// it left none (a stream's flush or read that failed without saying why), so
// that a failure always carries a reason.
inline int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_SYSTEM_LAST_ERROR_H_
