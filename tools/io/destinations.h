// What the command checks of a destination before the library's call, so that
// a refusal says what is in the way: a destination that exists and is not a
// regular file (the library refuses it too, in fewer words), or another file
// that only --force may replace; and what a result takes of its source.
#ifndef MIRDCNG_TOOLS_IO_DESTINATIONS_H_
#define MIRDCNG_TOOLS_IO_DESTINATIONS_H_

#include <string>

#include "tools/library_calls/library.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// KeptOf is what a result written into a file takes of its source: the mode
// and, unless --new-time, the times.
lib::SourceMetadata KeptOf(const Arguments& arguments);

// NotAFile says what `path` is when it exists and is not a regular file ("a
// folder", "a FIFO", "a device", "a socket"), links followed; empty when it
// is a regular file or nothing is there.
std::string NotAFile(const std::string& path);

// EntryKind says what a name in a folder is when it is not a regular file,
// as messages say it ("a folder", "a FIFO"...).
std::string EntryKind(platform::FolderEntry::Kind kind);

// ReplacesAnother reports whether `destination` names an existing file other
// than `source`. Files are told apart by identity, not by path: "a.EBS",
// "./a.EBS" and a link to it are one file. A source that cannot be found is
// the library's to report.
bool ReplacesAnother(const std::string& source, const std::string& destination);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_DESTINATIONS_H_
