// Opening the FILE of cat and inspect, and the lists and tag files the
// command reads. None may hang or run for ever on a name that is not a file:
// a FIFO without a writer would block a plain open, and a device may be read
// for ever. So a name is opened the way the library opens its sources,
// without blocking and with its type checked before a byte is read, and what
// is not wanted is refused with the exit status of a source that cannot be
// opened.
#ifndef MIRDCNG_TOOLS_IO_INPUT_FILES_H_
#define MIRDCNG_TOOLS_IO_INPUT_FILES_H_

#include <string>

#include "tools/library_calls/library.h"

namespace mirdcng::tool {

// OpenRegularFile opens the regular file `path` for reading, refused unread
// while another program holds it open for writing (platform::OpenDenyingWriters),
// and as `writers` (when given) has it where that cannot be asked. Anything
// else, or a failed open, is complained about: the file is then none, and
// `status` the exit status that says why (kExitOk when it opened).
platform::ReadableFile OpenRegularFile(const std::string& path, int& status,
                                       platform::WriterCheck* writers = nullptr);

// OpenServedFile opens `path` for cat: a regular file as OpenRegularFile does,
// or a pipe or FIFO (standard input as /dev/stdin, a shell's <(...)), whose
// bytes are served as they come, as the library serves any name that is not
// a regular file (platform::OpenFifo: one that no process writes to is refused).
// Devices, sockets and folders are refused, as on Windows is everything but
// a regular file.
platform::ReadableFile OpenServedFile(const std::string& path, int& status,
                                      platform::WriterCheck* writers = nullptr);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_INPUT_FILES_H_
