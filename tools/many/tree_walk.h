// The files that the forms working on many files (-i, -o, verify) take from
// their PATHs: each PATH that is a file, and with -r the files in each PATH
// that is a folder, in name order. A PATH given is followed when it is a link;
// links met inside folders are not, and neither is anything else that is not
// a regular file there (a FIFO, a device, a socket), nor a temporary that a
// run is writing: those are passed over, with a note under -v. The command's
// own files are passed over with a word, and so is a temporary that no run
// writes any more (one that a killed run left), unless it is removed.
//
// A folder given is held open, and each file below it is reached from there
// again when it is worked on, one folder at a time, without following a link
// (platform::Folder): a folder swapped for a link after the walk turns the
// file away, and never leads outside the folders given.
#ifndef MIRDCNG_TOOLS_MANY_TREE_WALK_H_
#define MIRDCNG_TOOLS_MANY_TREE_WALK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/io/own_files.h"
#include "tools/library_calls/library.h"
#include "tools/many/exclusion.h"
#include "tools/many/listed_names.h"

namespace mirdcng::tool {

// WorkItem is one file to work on.
struct WorkItem {
  std::string source;  // as the walk reached it: the PATH, or below it
  // Where the result goes: under -o, DIR followed by the file's path below
  // its PATH (its name alone, for a PATH that is a file); with -i, the source
  // itself; nothing for verify.
  std::string output;
  std::uint64_t size = 0;  // when walked
  // The folder given that the file lies below, held open; null for a PATH
  // that is a file, which is opened by its path.
  std::shared_ptr<const platform::Folder> top;
  // The names from `top` down to the file, the file's own last; for a PATH
  // that is a file, its name alone.
  std::vector<std::string> below;
  // The folders that a name listed in --files-from keeps between DIR and
  // `below` (none for a PATH given): under -o, the output's place is `kept`
  // then `below`.
  std::vector<std::string> kept;

  // Whether this is standard input, named "-" (verify only).
  bool standard_input() const { return source == "-" && !top && below.empty(); }
};

// PlaceOf is the names of `item`'s output below DIR (-o), its own last.
std::vector<std::string> PlaceOf(const WorkItem& item);

struct WalkRequest {
  bool recursive = false;
  bool in_place = false;
  std::string output_dir;  // -o DIR, whose own folder a walk passes over
  bool verbose = false;
  bool one_file_system = false;  // -x: no folder on another file system
  // --exclude and --exclude-vcs: tried on each path below a folder given, and
  // on each file given (less a leading "./"), never on a folder given, so
  // that "--exclude '.*' ." leaves out the dot files, not the whole tree.
  Exclusion exclusion;
  bool reads_standard_input = false;  // "-" is standard input (verify), else refused
  // The command's own files (the tag file, the list, its standard output and
  // error), which are passed over where they are met; none when null.
  const OwnFiles* own = nullptr;
  // --remove-temporaries: a temporary that a killed run left is removed.
  bool remove_temporaries = false;
  bool quiet = false;  // -q: no notes, such as a listed name's root dropped
};

// Walk is what the PATHs hold. Every file is there once, however often it was
// named; two files whose outputs would be one are not both there.
struct Walk {
  std::vector<WorkItem> items;
  int status = 0;               // the highest of the PATHs that could not be walked
  std::size_t failed = 0;       // the names that could not be walked, each
  std::size_t passed_over = 0;  // links and what is not a file, met in folders
  // Temporaries that no run is writing any more (a run was killed while it
  // wrote them: they may hold plaintext), left where they are.
  std::vector<std::string> stale;
  // Under -o, the place below DIR of each folder walked that no file goes
  // into, nor any folder below it (DIR itself for a PATH's own), which the
  // run makes, as cp -r and rsync make a tree's empty folders.
  std::vector<std::vector<std::string>> folders;
};

// WalkPaths collects the files of `paths`, then those of `listed`,
// complaining of each that cannot be walked (it does not exist, is a folder
// without -r, or is no file).
Walk WalkPaths(const std::vector<std::string>& paths, const WalkRequest& request,
               const Listed& listed = {});

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_TREE_WALK_H_
