// Where a result of encrypt or decrypt of many goes: a place of its own
// below DIR (-o), or over its source (-i); what refuses a place before any
// work; and the sink that writes it, its replacement committed through the
// worker's batch where there is one.
#ifndef MIRDCNG_TOOLS_COMMANDS_RESULT_PLACE_H_
#define MIRDCNG_TOOLS_COMMANDS_RESULT_PLACE_H_

#include <optional>

#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {

// HasOwnPlace says whether `item`'s result goes to a place of its own (-o), and
// not over its source.
bool HasOwnPlace(const Job& job, const WorkItem& item);

// PrepareOutput looks at the place of `item`'s result under -o, nothing made:
// refused when it is no file, left alone when it is another file than the
// source `read` and there is no --force. Nothing when the call may go ahead
// (`itself` then says whether the place is the source itself); its folders
// are made only once there is a result to write.
std::optional<Ending> PrepareOutput(Job& job, const WorkItem& item,
                                    const platform::ReadableFile& read, bool& itself);

// Unwritable says why `item`'s place may not take its result, nothing when
// it may: with -i, a source with other names, unless --force; under -o, what
// PrepareOutput refuses, and a place that is the source `read` itself (-o
// writes beside its sources, never over one).
std::optional<Ending> Unwritable(Job& job, const WorkItem& item,
                                 const platform::ReadableFile& read);

// SinkOf is where `item`'s result goes: below the output folder (-o), or
// over the open `source` itself (-i, through the worker's `folders` when
// given); either takes the source's mode and, unless --new-time, its times;
// its replacement is committed through `entry`, when there is one, and is
// written over in place only on --in-place-write, told in `in_place`.
lib::Sink SinkOf(Job& job, const WorkItem& item, CommitBatch::Entry* entry,
                 lib::DestinationReport& in_place, const platform::ReadableFile& source,
                 FolderCache* folders = nullptr);

// EntryFor is `item`'s way into the worker's batch, when it has one; `why`
// says, for a file copied as it is, why it needed no work.
std::optional<CommitBatch::Entry> EntryFor(const Lent& lent, const WorkItem& item,
                                           const char* why = nullptr);

// EntryOf is the entry `entry` holds, null when none.
CommitBatch::Entry* EntryOf(std::optional<CommitBatch::Entry>& entry);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_COMMANDS_RESULT_PLACE_H_
