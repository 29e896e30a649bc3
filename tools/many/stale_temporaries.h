// The temporaries that a killed run left in the folders walked (they may
// hold plaintext): told apart from other names by their pattern, and
// reported once the walk is over.
#ifndef MIRDCNG_TOOLS_MANY_STALE_TEMPORARIES_H_
#define MIRDCNG_TOOLS_MANY_STALE_TEMPORARIES_H_

#include <string>

#include "tools/library_calls/library.h"
#include "tools/many/tree_walk.h"

namespace mirdcng::tool {

// ReportStale names the temporaries that `walk` met and left, which a killed
// run left behind (how many, and in which folders: each of them under
// `verbose`), and returns kExitFailed; kExitOk when there are none.
// `removing` says that --remove-temporaries was given: those left are then
// the ones of which the system could not tell whether a run still writes them.
int ReportStale(const Walk& walk, bool removing, bool verbose);

// IsTemporary reports whether `name` is one that a replacement could have
// given its temporary (platform::Replacement): its pattern and alphabet exactly.
bool IsTemporary(const std::string& name);

// What became of a temporary that a walk met.
enum class TemporaryMet {
  kBeingWritten,  // a run writes it now: it holds it open for writing
  kRemoved,       // a killed run's, removed as asked
  kNotRemoved,    // a killed run's, which the system would not remove
  kLeft,          // a killed run's (or one the system cannot tell), left
};

// MeetTemporary looks at the temporary `name` of `folder`: whether a run
// still writes it, and when none does and `remove` asks it, removes it (a
// regular file of this user's only; another user's is left). `why` is the
// system's refusal for kNotRemoved.
TemporaryMet MeetTemporary(const platform::Folder& folder, const std::string& name,
                           bool remove, Outcome& why);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_STALE_TEMPORARIES_H_
