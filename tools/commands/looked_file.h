// A file of encrypt or decrypt of many (-i, -o), looked at before any work
// on it: opened through the folders walked and classified by the library,
// and what that makes of it: a file that needs no work, or a marked one that
// encrypt refuses.
#ifndef MIRDCNG_TOOLS_COMMANDS_LOOKED_FILE_H_
#define MIRDCNG_TOOLS_COMMANDS_LOOKED_FILE_H_

#include <optional>

#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {

// Looked is a walked file, open, and what it is.
struct Looked {
  platform::ReadableFile source;
  lib::Classification found;
};

// LookAt opens `item`'s source (OpenSource, through `folders` when given)
// and classifies it to `depth`, leaving it where it was: nothing (why in
// `outcome`) when it cannot be opened or read. Where its writers cannot be
// asked, `writers` counts or refuses it.
std::optional<Looked> LookAt(const WorkItem& item, lib::Depth depth, lib::ChunkPump& pump,
                             Outcome& outcome, platform::WriterCheck* writers = nullptr,
                             FolderCache* folders = nullptr);

// DepthFor is how far a file is looked at: encrypt tells a sealed file (one
// that decrypts) from one that only begins with the marker; decrypt leaves
// that to the call itself.
lib::Depth DepthFor(bool encrypting);

// Marked says whether encrypt must refuse the file `found`: one that begins
// with the marker but does not decrypt, unless --seal-marked vouches for it.
bool Marked(const Job& job, bool encrypting, const lib::Classification& found);

// NoWorkFor says why a file that is `found` needs no work, or null when it
// does: for encrypt, a file that is sealed already (a whole container that
// decrypts, which no seal stacks on) or, without a tag, an empty one; for
// decrypt, a file that is no container.
const char* NoWorkFor(const Job& job, bool encrypting, const lib::Classification& found);

// DoneByAnother says why `item` needs no work now that another file took its
// name: another run at once on the same tree may have done it first, and
// what now has its name is then its result. Null when it is not that.
const char* DoneByAnother(const Job& job, const WorkItem& item, lib::ChunkPump& pump,
                          bool encrypting);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_COMMANDS_LOOKED_FILE_H_
