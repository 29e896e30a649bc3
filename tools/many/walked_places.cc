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
auto AtLast(const lib::Folder& top, const std::vector<std::string>& names, bool make,
            Use use) {
  if (names.size() <= 1) {
    return use(top, names.empty() ? std::string() : names.back());
  }
  const auto step = [make](const lib::Folder& from, const std::string& name) {
    return make ? from.MakeBelow(name) : from.Below(name);
  };
  lib::Folder folder = step(top, names.front());
  for (std::size_t at = 1; at + 1 < names.size() && folder.ok(); ++at) {
    folder = step(folder, names[at]);
  }
  return use(folder, names.back());
}

// ObservedBeginAt begins a replacement in a folder, telling `observer`.
auto ObservedBeginAt(lib::ReplacementObserver* observer,
                     std::optional<lib::FileIdentity> reading = std::nullopt) {
  return [observer, reading](const lib::Folder& folder, const std::string& name) {
    return lib::Replacement::BeginAt(folder, name, observer, reading);
  };
}

}  // namespace

lib::ReadableFile OpenSource(const WorkItem& item, lib::WriterCheck* writers) {
  if (!item.top) {
    return lib::OpenDenyingWriters(item.source.c_str(), writers);
  }
  return AtLast(*item.top, item.below, false,
                [writers](const lib::Folder& folder, const std::string& name) {
                  return lib::OpenDenyingWritersAt(folder, name, writers);
                });
}

lib::Replacement BeginInPlace(const WorkItem& item, lib::ReplacementObserver* observer,
                              const std::optional<lib::FileIdentity>& reading) {
  if (!item.top) {
    return lib::Replacement::Begin(item.source.c_str(), observer, reading);
  }
  return AtLast(*item.top, item.below, false, ObservedBeginAt(observer, reading));
}

std::shared_ptr<const lib::Folder> OutputFolder::Top(bool make) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (top_ && top_->ok()) {
    return top_;
  }
  std::error_code made;
  if (make) {
    std::filesystem::create_directories(PathOf(path_), made);
  }
  lib::Folder top = lib::Folder::Open(path_);
  if (!top.ok() && top.error() == ENOENT && made) {
    // Missing because it could not be made: that is the cause to tell.
    top = lib::Folder::Failed(made.default_error_condition().value());
  }
  top_ = std::make_shared<const lib::Folder>(std::move(top));
  return top_;
}

std::optional<lib::FolderEntry> OutputFolder::Look(const WorkItem& item) {
  const std::shared_ptr<const lib::Folder> top = Top(false);
  return AtLast(*top, PlaceOf(item), false,
                [](const lib::Folder& folder, const std::string& name) {
                  int error = 0;
                  return folder.Look(name, error);
                });
}

lib::Replacement OutputFolder::Begin(const WorkItem& item,
                                     lib::ReplacementObserver* observer) {
  const std::shared_ptr<const lib::Folder> top = Top(true);
  return AtLast(*top, PlaceOf(item), true, ObservedBeginAt(observer));
}

int OutputFolder::MakeFolder(const std::vector<std::string>& place) {
  std::shared_ptr<const lib::Folder> top = Top(true);
  if (!top->ok() || place.empty()) {
    return top->ok() ? 0 : top->error();
  }
  lib::Folder folder = top->MakeBelow(place.front());
  for (std::size_t at = 1; at < place.size() && folder.ok(); ++at) {
    folder = folder.MakeBelow(place[at]);
  }
  return folder.ok() ? 0 : folder.error();
}

}  // namespace mirdcng::tool
