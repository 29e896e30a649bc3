// How a file of encrypt or decrypt of many ends, as its job counts it and
// says it: failed, with the library's reason; refused for want of
// --in-place-write; copied as it is into DIR; or converted, or found done
// by another run meanwhile.
#ifndef MIRDCNG_TOOLS_COMMANDS_FILE_ENDINGS_H_
#define MIRDCNG_TOOLS_COMMANDS_FILE_ENDINGS_H_

#include <optional>

#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {

// FailedOn reports the failure `outcome` of `verb` on `item`.
Ending FailedOn(Job& job, const Outcome& outcome, const char* verb, const WorkItem& item);

// SayUncarried says which extended attributes of the file that `item`'s
// result replaced it could not be given.
void SayUncarried(Job& job, const WorkItem& item, const lib::DestinationReport& report);

// Unreplaced ends `item` refused for want of --in-place-write, when
// `in_place` says it was.
std::optional<Ending> Unreplaced(Job& job, const WorkItem& item,
                                 const lib::DestinationReport& in_place);

// Copied ends the copy of `item`'s source into its output with `outcome`.
Ending Copied(Job& job, const WorkItem& item, const Outcome& outcome, const char* verb,
              const char* why, const lib::DestinationReport& in_place = {});

// Converted ends the encryption or decryption of `item` with `outcome`.
Ending Converted(Job& job, const WorkItem& item, lib::ChunkPump& pump,
                 const Outcome& outcome, bool encrypting,
                 const lib::DestinationReport& in_place = {});

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_COMMANDS_FILE_ENDINGS_H_
