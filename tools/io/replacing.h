// What the command says before and after it replaces a file that is not
// simply replaced whole: one whose folder takes no new file is written over
// in place only on --in-place-write, since a crash part way leaves it part
// old, part new; and -v says when a file was written so (one that cannot be
// renamed over, such as a file a host holds open on Windows, always is);
// and one with other names (hard links) is replaced only on --force, since
// those names keep the old content.
#ifndef MIRDCNG_TOOLS_IO_REPLACING_H_
#define MIRDCNG_TOOLS_IO_REPLACING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/library_calls/library.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// InPlacePolicyOf is what a call of the command may do with a destination
// that cannot be replaced whole, its report going into `report`.
lib::InPlacePolicy InPlacePolicyOf(const Arguments& arguments,
                                   lib::DestinationReport& report);

// InPlaceRefused reports whether the call that `report` is of failed for
// want of --in-place-write; InPlaceRefusal is then its message, after
// "cannot write 'DST' whole: ".
bool InPlaceRefused(const Arguments& arguments, const lib::DestinationReport& report);
std::string InPlaceRefusal(const lib::DestinationReport& report);

// InPlaceNote is what -v adds after a file it wrote: how it was written, when
// in place; empty otherwise.
std::string InPlaceNote(const lib::DestinationReport& report);

// UncarriedWarnings are what is said of the result `shown`, whatever the
// verbosity: one line for each extended attribute of the file it replaced
// that it could not be given.
std::vector<std::string> UncarriedWarnings(const lib::DestinationReport& report,
                                           const std::string& shown);

// LinkRefusal says why the existing file `path` (`shown` in messages) is
// not replaced: it has other names, which would keep the old content, and
// no --force was given. Empty when it may be replaced.
std::string LinkRefusal(const Arguments& arguments, const std::string& path,
                        const std::string& shown);
// The same of a file whose open found it had `links` names.
std::string LinkRefusal(const Arguments& arguments, std::uint64_t links,
                        const std::string& shown);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_REPLACING_H_
