// The unnamed temporary into which the command's stream calls spool a pipe,
// so that it can be read twice. The command's alone: the library's own calls
// name files.
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_SPOOL_FILE_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_SPOOL_FILE_H_

#include "platform/files/share_open.h"

namespace mirdcng {

// OpenSpoolFile opens a new, empty temporary file for reading and writing,
// unbuffered, that no other process can open by a name: on Linux an unnamed
// file (O_TMPFILE; where the file system has none, one created with mode
// 0600 and unlinked at once) in $TMPDIR, else /tmp; on Windows one in the
// temporary folder, opened without sharing and deleted when it is closed.
// It is gone once closed, or once the process ends however it ends (but for
// a Windows crash before the delete-on-close handle goes). Null, with
// errno, when none can be made.
[[nodiscard]] platform::File OpenSpoolFile();

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_SPOOL_FILE_H_
