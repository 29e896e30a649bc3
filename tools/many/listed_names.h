// The names of --files-from: where each is read, and the place below DIR
// that it keeps, as tar -T and rsync --files-from keep a listed path whole.
#ifndef MIRDCNG_TOOLS_MANY_LISTED_NAMES_H_
#define MIRDCNG_TOOLS_MANY_LISTED_NAMES_H_

#include <string>
#include <vector>

namespace mirdcng::tool {

// Listed is the names of --files-from, read below `base` (the working
// folder when empty). Unlike a PATH given, which puts its file (or a
// folder's files) right below DIR as cp does, a listed name keeps its whole
// path there, as tar -T and rsync --files-from keep it. A leading slash is
// dropped, as tar drops it (and says so, once), and a name that leads
// outside its base, by ".." or through a link, is refused.
struct Listed {
  std::vector<std::string> names;
  std::string base;
};

// ListedPath is where the listed `name` is read: below `base`, its root
// dropped.
std::string ListedPath(const std::string& name, const std::string& base);

// ListedWay is how a walk takes the listed `name`: the path it is read at,
// and the place below DIR it keeps; or, when it leads outside its base, why
// it is left out (`refusal`, a message). `rooted` says that a leading '/'
// was dropped.
struct ListedWay {
  std::string path;
  std::vector<std::string> kept;
  std::string refusal;
  bool rooted = false;
};
ListedWay WayOf(const std::string& name, const std::string& base);

// RootDropped is the note said once when the listed names below `base` lose
// their leading '/', as tar says it.
std::string RootDropped(const std::string& base);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_LISTED_NAMES_H_
