// The platform's own view of the streams it hands out (POSIX).
//
// In the testing variant (MIRDCNG_FAULT_INJECTION) every stream handed out is
// a custom stream over the real one, so that opening it and each read, write
// and close that reaches the file pass through a fault point. The shipped
// variant hands out the real stream itself, and these are trivial.
#ifndef MIRDCNG_PLATFORM_FILES_OBSERVED_STREAM_H_
#define MIRDCNG_PLATFORM_FILES_OBSERVED_STREAM_H_

#include <cstdio>

#include "platform/files/share_open.h"
#include "platform/testing/fault_injection.h"

namespace mirdcng::platform::internal {

// UnbufferedStream returns `real`, just opened with `mode`, made unbuffered,
// so that the bytes move between the system and the library's own memory
// with no copy left in a stream buffer (in the testing variant, wrapped in
// the observing stream first).
File UnbufferedStream(File real, const char* mode);

// RealStream returns the stream behind `file`: the one whose descriptor is
// the file's, and whose flush reaches the system.
std::FILE* RealStream(std::FILE* file);

// Injected reports whether the test armed a fault on this call of `call`;
// errno is then EIO. Always false in the shipped variant.
bool Injected(Call call);

}  // namespace mirdcng::platform::internal

#endif  // MIRDCNG_PLATFORM_FILES_OBSERVED_STREAM_H_
