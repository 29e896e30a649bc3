#include "tools/many/tree_walk.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "tools/io/destinations.h"
#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {
namespace {

namespace fs = std::filesystem;
using lib::FolderEntry;

// Key is the name under which a path is known once: absolute, with "." and
// ".." taken out. Links are not resolved: two links to one file are two
// files, as two hard links are.
std::string Key(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return TextOf((error ? path : absolute).lexically_normal());
}

std::string KindText(FolderEntry::Kind kind) {
  switch (kind) {
    case FolderEntry::Kind::kFifo:
      return "a FIFO";
    case FolderEntry::Kind::kDevice:
      return "a device";
    case FolderEntry::Kind::kSocket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// Relative is the path of `below`, names joined by slashes, as exclusions
// take it.
std::string Relative(const std::vector<std::string>& below) {
  std::string path;
  for (const std::string& name : below) {
    path += (path.empty() ? "" : "/") + name;
  }
  return path;
}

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

class Walker {
 public:
  explicit Walker(const WalkRequest& request) : request_(request) {
    if (!request.output_dir.empty()) {
      output_dir_ = lib::IdentityOf(request.output_dir.c_str());
    }
  }

  void Given(const std::string& path);
  void ListedName(const std::string& name, const std::string& base);
  Walk Done() { return std::move(walk_); }

 private:
  void Folder(const std::shared_ptr<const lib::Folder>& top, const lib::Folder& folder,
              std::vector<std::string>& below);
  void Entries(const std::shared_ptr<const lib::Folder>& top, const lib::Folder& folder,
               std::vector<std::string>& below);
  // File takes the file `file` (which file it is: `identity`, when known).
  void File(const std::string& file, std::uint64_t size,
            std::shared_ptr<const lib::Folder> top, std::vector<std::string> below,
            const std::optional<lib::FileIdentity>& identity);

  void Fail(int status, const std::string& message) {
    Complain(message);
    ++walk_.failed;
    walk_.status = std::max(walk_.status, status);
  }
  // Excluded says whether `matched` (the path that names `path` to the
  // exclusions) is left out, with a note under -v; nothing is counted.
  bool Excluded(const std::string& path, std::string_view matched) const {
    std::string_view whole = path;
    for (std::string_view* text : {&matched, &whole}) {
      while (text->size() > 2 && text->substr(0, 2) == "./") {
        text->remove_prefix(2);
      }
    }
    if (!request_.exclusion.Excludes(matched, whole)) {
      return false;
    }
    if (request_.verbose) {
      Complain("excluded " + Quoted(path));
    }
    return true;
  }
  // IsOwn says whether the file `identity` is one of the command's own,
  // which is passed over with a word (and not counted: it is no work).
  bool IsOwn(const std::string& path,
             const std::optional<lib::FileIdentity>& identity) const {
    const char* what = request_.own != nullptr ? request_.own->Which(identity) : nullptr;
    if (what != nullptr) {
      Complain(OwnFileNote(Quoted(path), what));
    }
    return what != nullptr;
  }
  void Temporary(const lib::Folder& folder, const std::string& name,
                 const std::string& path);
  void PassOver(const std::string& path, const std::string& why) {
    ++walk_.passed_over;
    if (request_.verbose) {
      Complain("passed over " + Quoted(path) + ": " + why);
    }
  }

  const WalkRequest& request_;
  std::optional<lib::FileIdentity> output_dir_;  // when it exists already
  std::uint64_t volume_ = 0;  // the file system of the PATH being walked
  bool standard_input_taken_ = false;
  bool said_root_ = false;  // that a leading '/' is dropped from listed names
  Walk walk_;
  std::set<std::string> sources_;
  std::map<std::string, std::string> outputs_;  // output's key -> its source
  std::vector<std::string> kept_;  // what the name being walked keeps (WorkItem)
};

void Walker::ListedName(const std::string& name, const std::string& base) {
  const fs::path below = PathOf(name).relative_path();
  const std::string where =
      base.empty() ? std::string("the working folder") : Quoted(base);
  if (PathOf(name).has_root_path() && !said_root_ && !request_.quiet) {
    said_root_ = true;  // once, as tar says it
    Complain("removing the leading '/' from the listed names: they are read below " +
             where);
  }
  if (LeadsOutside(base, below)) {
    Fail(kExitFailed, Quoted(name) + " is left out: it leads outside " + where +
                          " (by '..' or through a link)");
    return;
  }
  kept_ = PlaceKept(below);
  Given(ListedPath(name, base));
  kept_.clear();
}

void Walker::Given(const std::string& path) {
  if (path == "-" && request_.reads_standard_input) {
    if (!standard_input_taken_) {  // read once, however often it is named
      standard_input_taken_ = true;
      walk_.items.push_back(WorkItem{path, "", 0, nullptr, {}, {}});
    }
    return;
  }
  if (path == "-") {
    Fail(kExitUsage,
         "'-' would be standard input, which this form does not read; "
         "name a file called - as ./-");
    return;
  }
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(path), error);
  if (fs::is_directory(status)) {
    if (!request_.recursive) {
      Fail(kExitNoSource,
           Quoted(path) + " is a folder; give -r to work on the files in it");
      return;
    }
    auto top = std::make_shared<const lib::Folder>(lib::Folder::Open(path));
    volume_ = top->volume();
    std::vector<std::string> below;
    Folder(top, *top, below);
  } else if (Excluded(path, path)) {
    return;
  } else if (fs::is_regular_file(status)) {
    if (!kept_.empty()) {
      kept_.pop_back();  // the file's own name, which `below` holds
    }
    File(path, fs::file_size(PathOf(path), error), nullptr,
         {TextOf(PathOf(path).filename())}, lib::IdentityOf(path.c_str()));
  } else if (error) {
    Fail(kExitNoSource, "cannot open " + Quoted(path) + ": " + error.message());
  } else {
    Fail(kExitNoSource, "cannot open " + Quoted(path) + ": it is " + NotAFile(path));
  }
}

void Walker::Folder(const std::shared_ptr<const lib::Folder>& top,
                    const lib::Folder& folder, std::vector<std::string>& below) {
  const std::size_t items = walk_.items.size();
  const std::size_t folders = walk_.folders.size();
  Entries(top, folder, below);
  // Only a leaf that no file goes into is recorded: the others are made
  // with their files, and only once one of them has a result to write.
  if (!request_.output_dir.empty() && !request_.in_place && walk_.items.size() == items &&
      walk_.folders.size() == folders) {
    std::vector<std::string> place = kept_;
    place.insert(place.end(), below.begin(), below.end());
    walk_.folders.push_back(std::move(place));
  }
}

void Walker::Entries(const std::shared_ptr<const lib::Folder>& top,
                     const lib::Folder& folder, std::vector<std::string>& below) {
  int error = 0;
  std::optional<std::vector<FolderEntry>> entries = folder.List(error);
  if (!entries) {
    Fail(kExitNoSource,
         "cannot read the folder " + Quoted(folder.path()) + ": " + SystemReason(error));
    return;
  }
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : *entries) {
    const std::string path = lib::JoinedPath(folder, entry.name);
    below.push_back(entry.name);
    if (Excluded(path, Relative(below))) {
      // left out, with all below it
    } else if (entry.kind == FolderEntry::Kind::kLink) {
      PassOver(path, "it is a symbolic link, which is not followed");
    } else if (request_.one_file_system && entry.volume != volume_) {
      PassOver(path, "it is on another file system");
    } else if (entry.kind == FolderEntry::Kind::kFolder) {
      const lib::Folder inner = folder.Below(entry.name);
      if (!inner.ok()) {
        Fail(kExitNoSource, "cannot read the folder " + Quoted(path) + ": " +
                                SystemReason(inner.error()));
      } else if (output_dir_ && lib::IdentityOf(path.c_str()) == output_dir_) {
        PassOver(path, "it is the output folder");
      } else {
        Folder(top, inner, below);
      }
    } else if (entry.kind != FolderEntry::Kind::kFile) {
      PassOver(path, "it is " + KindText(entry.kind));
    } else if (IsTemporary(entry.name)) {
      Temporary(folder, entry.name, path);
    } else {
      File(path, entry.size, top, below, lib::FileIdentity{entry.volume, entry.index});
    }
    below.pop_back();
  }
}

// Temporary passes over the temporary `name` of `folder` that a run is
// writing now, which holds it open; one that no run holds any more was left
// by a run that was killed, and is removed when asked, else noted in the walk.
void Walker::Temporary(const lib::Folder& folder, const std::string& name,
                       const std::string& path) {
  lib::ReadableFile looked = lib::OpenDenyingWritersAt(folder, name);
  const bool writing = looked.refusal() == lib::ReadableFile::Refusal::kHeldForWriting;
  const bool known = looked.writers_known();
  looked = lib::ReadableFile();  // only asked: closed before any removal
  if (writing) {
    PassOver(path, "it is the temporary of a file being replaced");
    return;
  }
  if (request_.remove_temporaries && known) {
    if (const int error = folder.RemoveOwn(name); error == EPERM) {
      walk_.stale.push_back(path);  // another user's: theirs to remove
    } else if (error != 0) {
      Fail(kExitFailed, "cannot remove " + Quoted(path) + ": " + SystemReason(error));
    } else {
      Complain("removed " + Quoted(path) + ": a temporary left by an interrupted run");
    }
    return;
  }
  walk_.stale.push_back(path);
}

void Walker::File(const std::string& file, std::uint64_t size,
                  std::shared_ptr<const lib::Folder> top, std::vector<std::string> below,
                  const std::optional<lib::FileIdentity>& identity) {
  if (IsOwn(file, identity) || !sources_.insert(Key(PathOf(file))).second) {
    return;  // the key, which stays as it is; or named twice
  }
  WorkItem item{file,
                "",
                size == static_cast<std::uint64_t>(-1) ? 0 : size,
                std::move(top),
                std::move(below),
                kept_};
  if (request_.in_place) {
    item.output = item.source;
  } else if (!request_.output_dir.empty()) {
    fs::path output = PathOf(request_.output_dir);
    for (const std::string& name : PlaceOf(item)) {
      output /= PathOf(name);
    }
    item.output = TextOf(output);
    const auto [first, fresh] = outputs_.emplace(Key(output), item.source);
    if (!fresh) {
      Fail(kExitFailed, Quoted(item.source) + " is left out: " + Quoted(first->second) +
                            " is written to " + Quoted(item.output) + " already");
      return;
    }
  }
  walk_.items.push_back(std::move(item));
}

}  // namespace

namespace {

// Resolved is `path` made absolute, with its links resolved as far as it
// exists and "." and ".." taken out of the rest, with no separator at its
// end: what it will name once made.
std::optional<fs::path> Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) {
    return std::nullopt;
  }
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved.has_relative_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

// WithinByIdentity says whether the folder `dir`, or the part of it that
// exists, is the folder `walked` or lies below it, by the identities of the
// folders on its way up: a second name for a walked folder (a bind mount, a
// link) is met as the folder itself.
bool WithinByIdentity(const fs::path& dir, const lib::FileIdentity& walked) {
  std::error_code error;
  fs::path at = fs::absolute(dir, error).lexically_normal();
  std::optional<lib::FileIdentity> here = lib::IdentityOf(TextOf(at).c_str());
  while (!here && at.has_relative_path()) {
    at = at.parent_path();
    here = lib::IdentityOf(TextOf(at).c_str());
  }
  // Up by "..", which the system takes from the folder itself, not its name.
  constexpr int kMostLevels = 4096;
  for (int level = 0; here && level < kMostLevels; ++level) {
    if (*here == walked) {
      return true;
    }
    at /= "..";
    const std::optional<lib::FileIdentity> above = lib::IdentityOf(TextOf(at).c_str());
    if (above == here) {
      break;  // the root
    }
    here = above;
  }
  return false;
}

}  // namespace

std::string OutputOverlap(const std::string& dir, const std::vector<std::string>& paths) {
  std::error_code error;
  const std::optional<fs::path> resolved = Resolved(PathOf(dir));
  if (!resolved) {
    return "";  // what cannot be resolved is made, or refused, when written
  }
  const fs::path& out = *resolved;
  const std::optional<lib::FileIdentity> out_identity = lib::IdentityOf(dir.c_str());
  for (const std::string& path : paths) {
    if (path == "-" || !fs::is_directory(PathOf(path), error)) {
      continue;
    }
    const std::optional<fs::path> resolved_path = Resolved(PathOf(path));
    if (!resolved_path) {
      continue;
    }
    const fs::path& walked = *resolved_path;
    if (out == walked ||
        (out_identity && out_identity == lib::IdentityOf(path.c_str()))) {
      return "-o " + Quoted(dir) + " is the folder " + Quoted(path) +
             " given, whose files it would replace; give -i to work in place";
    }
    const auto [ends, inside] =
        std::mismatch(walked.begin(), walked.end(), out.begin(), out.end());
    const std::optional<lib::FileIdentity> walked_identity =
        lib::IdentityOf(path.c_str());
    if (ends == walked.end() ||
        (walked_identity && WithinByIdentity(PathOf(dir), *walked_identity))) {
      return "-o " + Quoted(dir) + " lies inside " + Quoted(path) +
             ", which is walked; name a folder outside it";
    }
  }
  return "";
}

int ReportStale(const Walk& walk, bool removing, bool verbose) {
  if (walk.stale.empty()) {
    return kExitOk;
  }
  std::vector<std::string> folders;
  for (const std::string& path : walk.stale) {
    std::string folder = TextOf(PathOf(path).parent_path());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
    if (verbose) {
      Complain("left " + Quoted(path) + ": a temporary of an interrupted run");
    }
  }
  std::string where;
  for (std::size_t i = 0; i < folders.size() && i < 3; ++i) {
    where += (i == 0 ? " in " : ", ") + Quoted(folders[i]);
  }
  if (folders.size() > 3) {
    where += " and " + std::to_string(folders.size() - 3) + " more folders";
  }
  const std::size_t count = walk.stale.size();
  Complain("found " + std::to_string(count) +
           (count == 1 ? " temporary" : " temporaries") + " left by an interrupted run" +
           where + " (named .NAME.mirdcng-*.tmp; they may hold plaintext); " +
           (removing
                ? "they were left: they are another user's, or the system cannot "
                  "tell whether a run still writes them; their owner removes them by "
                  "hand once no run is writing"
                : "give --remove-temporaries to remove them"));
  return kExitFailed;
}

bool IsTemporary(const std::string& name) {
  // ".NAME.mirdcng-", 16 digits of the random part ("0"-"9", "a"-"v"), then
  // ".tmp", NAME being the destination's name cut to at most 100 bytes.
  constexpr std::size_t kRandom = 16;
  constexpr std::size_t kNameKept = 100;
  constexpr std::string_view kMarker = ".mirdcng-";
  constexpr std::string_view kEnd = ".tmp";
  const std::string_view whole = name;
  const std::size_t fixed = kMarker.size() + kRandom + kEnd.size();
  if (whole.size() < 2 + fixed || whole.size() > 1 + kNameKept + fixed ||
      whole.front() != '.' || !whole.ends_with(kEnd)) {
    return false;
  }
  const std::string_view random =
      whole.substr(whole.size() - kEnd.size() - kRandom, kRandom);
  return whole.substr(whole.size() - fixed, kMarker.size()) == kMarker &&
         std::ranges::all_of(random, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'v');
         });
}

std::string ListedPath(const std::string& name, const std::string& base) {
  const fs::path below = PathOf(name).relative_path();
  return TextOf(base.empty() ? below : PathOf(base) / below);
}

std::vector<std::string> PlaceOf(const WorkItem& item) {
  std::vector<std::string> place = item.kept;
  place.insert(place.end(), item.below.begin(), item.below.end());
  return place;
}

Walk WalkPaths(const std::vector<std::string>& paths, const WalkRequest& request,
               const Listed& listed) {
  Walker walker(request);
  for (const std::string& path : paths) {
    walker.Given(path);
  }
  for (const std::string& name : listed.names) {
    walker.ListedName(name, listed.base);
  }
  return walker.Done();
}

}  // namespace mirdcng::tool
