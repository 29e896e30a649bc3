// Opening a source that no other program is writing, for the mirdcng command:
// a file that another program has open for writing may be read half old and
// half new, with nothing in its times to tell (the system stamps them when a
// write begins), so the command asks the system who holds it before it reads
// a byte, and refuses the file while someone does. The exports never ask:
// their host may hold its own file open for writing, and the question costs
// what a host's call must not (on Linux, a signal sent to the process).
//
// Linux: a read lease, taken and released at once, is refused (EAGAIN)
// exactly while any descriptor or shared writable mapping has the file open
// for writing. It cannot be asked of another owner's file without CAP_LEASE,
// nor on file systems without leases (network ones): `writers_known` then
// stays false, and only the check once the file is read remains.
// WARNING: while the lease is held, a writer's open sends this process SIGIO,
// whose default action ends it; a program that calls these sets its own
// disposition of SIGIO first.
//
// Windows: the stream's handle shares reading and deletion but not writing,
// so an open for writing fails while one is open, and the file stays closed
// to new writers until the stream is closed; it can still be renamed over.
#ifndef MIRDCNG_PLATFORM_FILES_WRITERS_H_
#define MIRDCNG_PLATFORM_FILES_WRITERS_H_

#include <string>

#include "platform/files/folder.h"
#include "platform/files/readable_file.h"

namespace mirdcng::platform {

// OpenDenyingWriters is OpenForReading of `path`, refused as kHeldForWriting
// (no file, nothing read) while another opener holds it open for writing;
// writers_known() says whether the system could tell that no one did.
[[nodiscard]] ReadableFile OpenDenyingWriters(const char* path);

// OpenDenyingWritersAt is OpenForReadingAt with the same question.
[[nodiscard]] ReadableFile OpenDenyingWritersAt(const Folder& folder,
                                                const std::string& name);

// AskWriters asks the same of the regular file `file` (standard input from a
// file, say), when it is open for reading only; when someone holds it for
// writing, it is closed unread and refused as kHeldForWriting. A pipe, or a
// file open for writing too, cannot be asked (Windows: nothing is).
void AskWriters(ReadableFile& file);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_WRITERS_H_
