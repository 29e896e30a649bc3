// Opening the FILE of cat and inspect. Neither may hang or run for ever on a
// name that is not a file: a FIFO without a writer would block a plain open,
// and a device may be read for ever. So a name is opened the way the library
// opens its sources, without blocking and with its type checked before a byte
// is read, and what is not wanted is refused with the exit status of a source
// that cannot be opened.
#ifndef MIRDCNG_TOOLS_IO_INPUT_FILES_H_
#define MIRDCNG_TOOLS_IO_INPUT_FILES_H_

#include <string>

#include "tools/library_calls/library.h"

namespace mirdcng::tool {

// OpenRegularFile opens the regular file `path` for reading (unbuffered, as
// lib::OpenDenyingWriters does). Anything else, a file that another program
// holds open for writing, or a failed open, is complained about, and the
// result is null, with the exit status that says so in `status` (kExitOk
// when it opened).
lib::File OpenRegularFile(const std::string& path, int& status);

// OpenServedFile opens `path` for cat: a regular file as OpenRegularFile does,
// or a pipe or FIFO (standard input as /dev/stdin, a shell's <(...)), whose
// bytes are served as they come, as the library serves any name that is not
// a regular file. A FIFO is opened without waiting for a writer: one that has
// none reads as empty. Devices, sockets and folders are refused, as on
// Windows is everything but a regular file.
lib::File OpenServedFile(const std::string& path, int& status);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_INPUT_FILES_H_
