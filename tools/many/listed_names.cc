#include "tools/many/listed_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/io/messages.h"
#include "tools/io/native_path.h"

namespace mirdcng::tool {
namespace {

namespace fs = std::filesystem;

// PlaceKept is the names that the listed `below` (a relative path that
// stays below its base) keeps below DIR: "." taken out and ".." taken back.
std::vector<std::string> PlaceKept(const fs::path& below) {
  std::vector<std::string> kept;
  for (const fs::path& part : below.lexically_normal()) {
    if (std::string text = TextOf(part); !text.empty() && text != "." && text != "..") {
      kept.push_back(std::move(text));
    }
  }
  return kept;
}

// LeadsOutside says whether the folders on the way to `below`, read from
// `base` (the working folder when empty), lead outside it, by ".." or through
// a link, as the links are when the list is walked. The name itself may be a
// link: it is the file listed, followed as a PATH given is (a build sandbox
// lists its inputs as links).
bool LeadsOutside(const std::string& base, const fs::path& below) {
  std::error_code error;
  const fs::path top =
      fs::weakly_canonical(base.empty() ? fs::current_path(error) : PathOf(base), error);
  const fs::path last = below.filename();
  const fs::path way = last == ".." || last == "." ? below : below.parent_path();
  const fs::path reached = fs::weakly_canonical(top / way, error);
  // What cannot be resolved is left to its open, which says why.
  return !error &&
         std::mismatch(top.begin(), top.end(), reached.begin(), reached.end()).first !=
             top.end();
}

// Where is the base of the listed names, as messages name it.
std::string Where(const std::string& base) {
  return base.empty() ? std::string("the working folder") : Quoted(base);
}

}  // namespace

std::string ListedPath(const std::string& name, const std::string& base) {
  const fs::path below = PathOf(name).relative_path();
  return TextOf(base.empty() ? below : PathOf(base) / below);
}

ListedWay WayOf(const std::string& name, const std::string& base) {
  const fs::path below = PathOf(name).relative_path();
  ListedWay way;
  way.rooted = PathOf(name).has_root_path();
  if (LeadsOutside(base, below)) {
    way.refusal = Quoted(name) + " is left out: it leads outside " + Where(base) +
                  " (by '..' or through a link)";
    return way;
  }
  way.path = ListedPath(name, base);
  way.kept = PlaceKept(below);
  return way;
}

std::string RootDropped(const std::string& base) {
  return "removing the leading '/' from the listed names: they are read below " +
         Where(base);
}

}  // namespace mirdcng::tool
