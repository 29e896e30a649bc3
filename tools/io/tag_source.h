// Where the tag comes from: -t TAG, --tag-file FILE or the environment's
// MIRDCNG_TAG, the first given of the three. -t shows the tag on the process
// list, which every user of the machine may read while the command runs; the
// environment is readable by the same user (and root) alone, and a file by
// whom its permissions let.
#ifndef MIRDCNG_TOOLS_IO_TAG_SOURCE_H_
#define MIRDCNG_TOOLS_IO_TAG_SOURCE_H_

#include <optional>
#include <string>

#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// The environment variable that holds a tag; empty counts as unset.
inline constexpr const char* kTagVariable = "MIRDCNG_TAG";

// Tag is the tag a command works with, or why there is none.
struct Tag {
  std::optional<std::string> text;  // nothing when no source gave one
  int status = 0;                   // non-zero: the tag could not be had
};

// What a tag file that cannot be read gives: a refusal, as for the commands
// that seal and unseal; or no tag, for git's filters, which work in a clone
// that has none (docs/git.md).
enum class UnreadableTagFile { kRefused, kNoTag };

// TagOf reads the tag `arguments` name. A tag file's content is taken whole
// but for one final newline; "-" reads standard input, which must not also be
// a source of data. A tag file must be a regular file (a FIFO or a device is
// refused without waiting on it). A tag longer than 255 bytes, or holding a
// NUL byte, is refused. A failure has been complained about. With kNoTag, a
// tag file that does not exist gives none, as does one that the system does
// not let be read, with a warning that says why.
Tag TagOf(const Arguments& arguments,
          UnreadableTagFile unreadable = UnreadableTagFile::kRefused);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_TAG_SOURCE_H_
