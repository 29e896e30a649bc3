// --files-from: the names of the files to work on, read from a file or from
// standard input, as tar takes them: one a line, or with --null each ended
// by a NUL byte, so that a name may hold any byte but NUL (a line break
// included: `find -print0` writes such lists). Empty names are passed over;
// every other name is taken as it is, spaces and a leading dash included.
#ifndef MIRDCNG_TOOLS_MANY_NAME_LIST_H_
#define MIRDCNG_TOOLS_MANY_NAME_LIST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirdcng::tool {

// SplitNames splits the text of a list into its names, at NUL bytes when
// `null`, else at line feeds (a carriage return before one is kept: a name
// may end in one; not on Windows, whose names never do, where a list may
// also begin with a byte-order mark, which is dropped).
std::vector<std::string> SplitNames(std::string_view text, bool null);

// ReadNameList reads the list `from` ("-": standard input), opened as cat
// opens a file (a pipe or FIFO read as it comes, a device refused). Nothing,
// with a message said and the exit status in `status`, when it cannot be
// read: kExitNoSource; or when a list read as lines holds a NUL byte (a
// list of find -print0 given without --null): kExitUsage, a bad value.
std::optional<std::vector<std::string>> ReadNameList(const std::string& from, bool null,
                                                     int& status);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_NAME_LIST_H_
