// What --exclude and --exclude-vcs leave out of a walk, matched as tar
// matches its exclusions: a pattern is a shell glob in which * and ? match
// a slash too, tried on a path below the PATH given and on each tail of it
// that begins after a slash (so that "*.tmp" and "cache" leave out such a
// name at any depth, and "assets/raw" that folder wherever it lies). A
// pattern that holds a slash is tried on the whole path as walked too, PATH
// included, as tar tries it on a member's whole name: "src/a.txt" leaves out
// that file of a walk of "src". A folder left out is not walked, so all
// below it is left out with it.
#ifndef MIRDCNG_TOOLS_MANY_EXCLUSION_H_
#define MIRDCNG_TOOLS_MANY_EXCLUSION_H_

#include <string>
#include <string_view>
#include <vector>

namespace mirdcng::tool {

// GlobMatches reports whether `text` matches the shell glob `pattern` whole:
// * any run of characters, ? one character, [abc], [a-z] and [!...] (or
// [^...]) one of a set or not, \ the next character as it is. No character is
// special to the match but these: a slash and a leading dot are matched by
// wildcards like any other.
bool GlobMatches(std::string_view pattern, std::string_view text);

// Exclusion is the exclusions of a run.
struct Exclusion {
  std::vector<std::string> patterns;  // --exclude, in any order
  bool vcs = false;                   // --exclude-vcs

  // Excludes reports whether `path`, with slashes between its names (and on
  // Windows backslashes as well), is left out; `whole` is that path as
  // walked, for the patterns that hold a slash.
  bool Excludes(std::string_view path, std::string_view whole = {}) const;
};

// WithoutDotSlash is `path` less every leading "./", as tar takes a name
// before it tries its exclusions ("./" alone is left as it is).
std::string_view WithoutDotSlash(std::string_view path);

// IsVersionControl reports whether `name` is one of the files and folders
// of a version control system's own that --exclude-vcs leaves out (those of
// tar's list: CVS, RCS, SCCS, git, Arch, Bazaar, Mercurial, Darcs and
// Subversion).
bool IsVersionControl(std::string_view name);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_EXCLUSION_H_
