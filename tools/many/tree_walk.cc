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
#include "tools/many/output_places.h"
#include "tools/many/stale_temporaries.h"

namespace mirdcng::tool {
namespace {

namespace fs = std::filesystem;
using platform::FolderEntry;

// Key is the name under which a path is known once: absolute (from `cwd`,
// the current folder, asked once for the walk), with "." and ".." taken out.
// Links are not resolved: two links to one file are two files, as two hard
// links are.
std::string Key(const fs::path& path, const fs::path& cwd) {
  return TextOf((path.is_absolute() ? path : cwd / path).lexically_normal());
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

class Walker {
 public:
  explicit Walker(const WalkRequest& request)
      : request_(request), cwd_(fs::current_path(cwd_error_)) {
    if (!request.output_dir.empty()) {
      output_dir_ = platform::IdentityOf(request.output_dir.c_str());
    }
  }

  void Given(const std::string& path);
  void ListedName(const std::string& name, const std::string& base);
  Walk Done() { return std::move(walk_); }

 private:
  void Folder(const std::shared_ptr<const platform::Folder>& top,
              const platform::Folder& folder, std::vector<std::string>& below);
  void Entries(const std::shared_ptr<const platform::Folder>& top,
               const platform::Folder& folder, std::vector<std::string>& below);
  // File takes the file `file` (which file it is: `identity`, when known).
  void File(const std::string& file, std::uint64_t size,
            std::shared_ptr<const platform::Folder> top, std::vector<std::string> below,
            const std::optional<platform::FileIdentity>& identity);

  void Fail(int status, const std::string& message) {
    Complain(message);
    ++walk_.failed;
    walk_.status = std::max(walk_.status, status);
  }
  // Excluded says whether `matched` (the path that names `path` to the
  // exclusions) is left out, with a note under -v; nothing is counted.
  bool Excluded(const std::string& path, std::string_view matched) const {
    if (!request_.exclusion.Excludes(WithoutDotSlash(matched), WithoutDotSlash(path))) {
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
             const std::optional<platform::FileIdentity>& identity) const {
    const char* what = request_.own != nullptr ? request_.own->Which(identity) : nullptr;
    if (what != nullptr) {
      Complain(OwnFileNote(Quoted(path), what));
    }
    return what != nullptr;
  }
  void Temporary(const platform::Folder& folder, const std::string& name,
                 const std::string& path);
  void PassOver(const std::string& path, const std::string& why) {
    ++walk_.passed_over;
    if (request_.verbose) {
      Complain("passed over " + Quoted(path) + ": " + why);
    }
  }

  const WalkRequest& request_;
  std::error_code cwd_error_;  // when set, cwd_ is empty: paths stay as given
  const fs::path cwd_;
  std::optional<platform::FileIdentity> output_dir_;  // when it exists already
  std::uint64_t volume_ = 0;  // the file system of the PATH being walked
  bool standard_input_taken_ = false;
  bool said_root_ = false;  // that a leading '/' is dropped from listed names
  Walk walk_;
  std::set<std::string> sources_;
  OutputPlaces outputs_;
  std::vector<std::string> kept_;  // what the name being walked keeps (WorkItem)
};

void Walker::ListedName(const std::string& name, const std::string& base) {
  const ListedWay way = WayOf(name, base);
  if (way.rooted && !said_root_ && !request_.quiet) {
    said_root_ = true;  // once, as tar says it
    Complain(RootDropped(base));
  }
  if (!way.refusal.empty()) {
    Fail(kExitFailed, way.refusal);
    return;
  }
  kept_ = way.kept;
  Given(way.path);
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
  const fs::file_status status = fs::status(SystemPathOf(path), error);
  if (fs::is_directory(status)) {
    if (!request_.recursive) {
      Fail(kExitNoSource,
           Quoted(path) + " is a folder; give -r to work on the files in it");
      return;
    }
    auto top = std::make_shared<const platform::Folder>(platform::Folder::Open(path));
    volume_ = top->volume();
    std::vector<std::string> below;
    Folder(top, *top, below);
  } else if (Excluded(path, path)) {
    return;
  } else if (fs::is_regular_file(status)) {
    if (!kept_.empty()) {
      kept_.pop_back();  // the file's own name, which `below` holds
    }
    File(path, fs::file_size(SystemPathOf(path), error), nullptr,
         {TextOf(PathOf(path).filename())}, platform::IdentityOf(path.c_str()));
  } else if (error) {
    Fail(kExitNoSource, "cannot open " + Quoted(path) + ": " + error.message());
  } else {
    Fail(kExitNoSource, "cannot open " + Quoted(path) + ": it is " + NotAFile(path));
  }
}

void Walker::Folder(const std::shared_ptr<const platform::Folder>& top,
                    const platform::Folder& folder, std::vector<std::string>& below) {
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

void Walker::Entries(const std::shared_ptr<const platform::Folder>& top,
                     const platform::Folder& folder, std::vector<std::string>& below) {
  std::vector<FolderEntry> entries;
  if (const Outcome listed = folder.List(entries); !listed.done()) {
    Fail(kExitNoSource, "cannot read the folder " + Quoted(folder.path()) + ": " +
                            SystemReason(listed.error));
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  for (const FolderEntry& entry : entries) {
    const std::string path = platform::JoinedPath(folder, entry.name);
    below.push_back(entry.name);
    if (Excluded(path, Relative(below))) {
      // left out, with all below it
    } else if (entry.kind == FolderEntry::Kind::kLink) {
      PassOver(path, "it is a symbolic link, which is not followed");
    } else if (request_.one_file_system && entry.volume != volume_) {
      PassOver(path, "it is on another file system");
    } else if (entry.kind == FolderEntry::Kind::kFolder) {
      const platform::Folder inner = folder.Below(entry.name);
      if (!inner.ok()) {
        Fail(kExitNoSource, "cannot read the folder " + Quoted(path) + ": " +
                                SystemReason(inner.status().error));
      } else if (output_dir_ && platform::IdentityOf(path.c_str()) == output_dir_) {
        PassOver(path, "it is the output folder");
      } else {
        Folder(top, inner, below);
      }
    } else if (entry.kind != FolderEntry::Kind::kFile) {
      PassOver(path, "it is " + EntryKind(entry.kind));
    } else if (IsTemporary(entry.name)) {
      Temporary(folder, entry.name, path);
    } else {
      File(path, entry.size, top, below,
           platform::FileIdentity{entry.volume, entry.index});
    }
    below.pop_back();
  }
}

// Temporary meets the temporary `name` of `folder` (`path`): one that a run
// writes now is passed over; one that a killed run left is removed when
// asked, else noted in the walk.
void Walker::Temporary(const platform::Folder& folder, const std::string& name,
                       const std::string& path) {
  Outcome removal;
  switch (MeetTemporary(folder, name, request_.remove_temporaries, removal)) {
    case TemporaryMet::kBeingWritten:
      PassOver(path, "it is the temporary of a file being replaced");
      break;
    case TemporaryMet::kRemoved:
      Complain("removed " + Quoted(path) + ": a temporary left by an interrupted run");
      break;
    case TemporaryMet::kNotRemoved:
      Fail(kExitFailed,
           "cannot remove " + Quoted(path) + ": " + SystemReason(removal.error));
      break;
    case TemporaryMet::kLeft:
      walk_.stale.push_back(path);
      break;
  }
}

void Walker::File(const std::string& file, std::uint64_t size,
                  std::shared_ptr<const platform::Folder> top,
                  std::vector<std::string> below,
                  const std::optional<platform::FileIdentity>& identity) {
  if (IsOwn(file, identity) || !sources_.insert(Key(PathOf(file), cwd_)).second) {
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
    if (const auto refused = outputs_.Claim(item, Key(output, cwd_), walk_.items);
        refused.files != 0) {
      Fail(kExitFailed, refused.message);
      walk_.failed += refused.files - 1;
      return;
    }
  }
  walk_.items.push_back(std::move(item));
}

}  // namespace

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
