/*
 * Opens a walked file's source, begins its in-place replacement, and looks at or begins its output
 * under DIR, each through a chain of platform::Folder handles instead of a path. AtLast does the
 * descending: from a held top folder it steps one name at a time, making folders when writing, and
 * hands the last folder and the final name to a callback that opens, looks or begins. A worker's
 * FolderCache, when given, supplies the source's folder and skips that descent. OutputFolder opens
 * DIR under its mutex and shares the handle among workers, opening it again on the next call while
 * it has failed.
 */
#include "tools/many/walked_places.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tools/io/native_path.h"

namespace mirdcng::tool {
namespace {

// AtLast calls `use` with the folder that holds the last of `names` below
// `top` and that name, each folder on the way opened without following a
// link (made first, when `make`). A folder that cannot be had is handed on
// failed: `use` reports its error.
template <typename Use>
auto AtLast(const platform::Folder& top, const std::vector<std::string>& names, bool make,
            Use use) {
  // With one name or none, `top` already holds it; an empty list hands on an empty name.
  if (names.size() <= 1) {
    return use(top, names.empty() ? std::string() : names.back());
  }
  const auto step = [make](const platform::Folder& from, const std::string& name) {
    return make ? from.MakeBelow(name) : from.Below(name);
  };
  platform::Folder folder = step(top, names.front());
  // The loop stops at the first folder that fails, and that failed folder still reaches `use`,
  // which reports it. For example, names {a, b, f} step to a, then a/b, then call use(b, "f").
  for (std::size_t at = 1; at + 1 < names.size() && folder.ok(); ++at) {
    folder = step(folder, names[at]);
  }
  return use(folder, names.back());
}

// ObservedBeginAt begins a replacement in a folder, telling `observer`.
auto ObservedBeginAt(platform::ReplacementObserver* observer,
                     std::optional<platform::FileIdentity> reading = std::nullopt) {
  return [observer, reading](const platform::Folder& folder, const std::string& name) {
    return platform::ReplacementSteps::BeginAt(folder, name, observer, reading);
  };
}

}  // namespace

platform::ReadableFile OpenSource(const WorkItem& item, platform::WriterCheck* writers,
                                  FolderCache* folders) {
  // A PATH that is a file has no top and is opened by its path, links followed.
  if (!item.top) {
    return platform::OpenDenyingWriters(item.source.c_str(), writers);
  }
  // The cached folder holding the file stands in for the descent from `top`.
  if (folders != nullptr && !item.below.empty()) {
    return platform::OpenDenyingWritersAt(folders->Holding(item), item.below.back(),
                                          writers, true);
  }
  return AtLast(*item.top, item.below, false,
                [writers](const platform::Folder& folder, const std::string& name) {
                  return platform::OpenDenyingWritersAt(folder, name, writers);
                });
}

platform::Replacement BeginInPlace(const WorkItem& item,
                                   platform::ReplacementObserver* observer,
                                   SourceHeld held) {
  using platform::ReplacementSteps;
  // The identity is taken here, before `held.file` may be moved into BeginOver below.
  const std::optional<platform::FileIdentity> reading = held.file.identity();
  if (!item.top) {
    return ReplacementSteps::OnlyExisting(
        platform::Replacement::Begin(item.source.c_str(), observer, reading));
  }
  if (held.folders != nullptr && !item.below.empty()) {
    return ReplacementSteps::OnlyExisting(
        ReplacementSteps::BeginOver(held.folders->Holding(item), item.below.back(),
                                    std::move(held.file), held.user, observer));
  }
  return ReplacementSteps::OnlyExisting(
      AtLast(*item.top, item.below, false, ObservedBeginAt(observer, reading)));
}

std::shared_ptr<const platform::Folder> OutputFolder::Top(bool make) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A cached DIR is reused only when it opened. A failed one is opened again, so a DIR made since
  // then is found.
  if (top_ && top_->ok()) {
    return top_;
  }
  std::error_code made;
  if (make) {
    std::filesystem::create_directories(SystemPathOf(path_), made);
  }
  platform::Folder top = platform::Folder::Open(path_);
  // For example, create_directories fails with EACCES and the open then fails with ENOENT; the
  // folder reports EACCES instead.
  if (!top.ok() && top.status().error == ENOENT && made) {
    // Missing because it could not be made: that is the cause to tell.
    top = platform::Folder::Failed(made.default_error_condition().value());
  }
  top_ = std::make_shared<const platform::Folder>(std::move(top));
  return top_;
}

std::optional<platform::FolderEntry> OutputFolder::Look(const WorkItem& item) {
  // Look passes false to both Top and AtLast, so it never makes DIR or any folder below it.
  const std::shared_ptr<const platform::Folder> top = Top(false);
  return AtLast(*top, PlaceOf(item), false,
                [](const platform::Folder& folder, const std::string& name) {
                  platform::FolderEntry entry;
                  return folder.Look(name, entry).done()
                             ? std::optional<platform::FolderEntry>(std::move(entry))
                             : std::nullopt;
                });
}

platform::Replacement OutputFolder::Begin(const WorkItem& item,
                                          platform::ReplacementObserver* observer) {
  const std::shared_ptr<const platform::Folder> top = Top(true);
  return AtLast(*top, PlaceOf(item), true, ObservedBeginAt(observer));
}

Outcome OutputFolder::MakeFolder(const std::vector<std::string>& place) {
  std::shared_ptr<const platform::Folder> top = Top(true);
  // An empty place is DIR itself, which Top(true) has already made. A failed DIR returns its own
  // status.
  if (!top->ok() || place.empty()) {
    return top->status();
  }
  platform::Folder folder = top->MakeBelow(place.front());
  // Each level is made below the previous one, and the first failure stops the loop; its status is
  // returned.
  for (std::size_t at = 1; at < place.size() && folder.ok(); ++at) {
    folder = folder.MakeBelow(place[at]);
  }
  return folder.status();
}

}  // namespace mirdcng::tool
