#include "tools/library_calls/commit_batch.h"

#include <algorithm>
#include <optional>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace mirdcng {
namespace {

constexpr std::size_t kMostHeld = 1024;
constexpr std::size_t kDescriptorsEach = 3;  // temporary, destination, folder

#if !defined(_WIN32)

using platform::ReplacementSteps;

// Ended is how the rename `renamed` of `replacement` ends its file: a refusal
// that lets its destination be written in place is the caller's to run again.
CommitBatch::Settled Ended(const Outcome& renamed,
                           const platform::Replacement& replacement) {
  if (renamed.cause == Cause::kDestinationUnwritable && replacement.destination() &&
      RenameRefusalAllowsInPlace(renamed.error)) {
    return {nullptr, nullptr, {}, true};
  }
  return {nullptr, nullptr, renamed};
}

#endif

}  // namespace

bool CommitBatch::Entry::Hold(platform::Replacement&& written) noexcept {
#if defined(_WIN32)
  static_cast<void>(written);
  return false;
#else
  CommitBatch& batch = batch_;
  // All the room Commit needs is taken here, before the file is: past the
  // limit (a batch not committed when full) it grows, and where it cannot,
  // the file commits at once.
  try {
    const std::size_t room = std::max(batch.limit_, batch.held_.size() + 1);
    batch.held_.reserve(room);
    batch.settled_.reserve(room);
    batch.durable_.reserve(room);
    batch.volumes_.reserve(room);
    batch.folders_.reserve(room);
  } catch (...) {
    return false;  // not taken: `written` is as it was
  }
  batch.held_.push_back({std::move(written), token_, detail_});
  held_ = true;
  return true;
#endif
}

std::size_t CommitBatch::LimitFor(unsigned batches) {
  std::size_t open_files = 1024;
#if !defined(_WIN32)
  if (struct rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    open_files = static_cast<std::size_t>(limit.rlim_cur);
  }
#endif
  const std::size_t each = open_files / 4 / kDescriptorsEach / std::max(batches, 1U);
  return std::clamp<std::size_t>(each, 1, kMostHeld);
}

std::size_t CommitBatch::DescriptorsHeld(unsigned batches) {
  return LimitFor(batches) * kDescriptorsEach * std::max(batches, 1U);
}

const std::vector<CommitBatch::Settled>& CommitBatch::Commit() noexcept {
  settled_.clear();
#if !defined(_WIN32)
  MakeDurable();
  RenameDurable();  // no rename before the barrier has returned
  SyncFolders();
#endif
  held_.clear();  // the temporaries not renamed go with their replacements
  return settled_;
}

#if !defined(_WIN32)

void CommitBatch::MakeDurable() noexcept {
  // The barrier: one syncfs for each file system the temporaries lie on,
  // which writes them all and commits their metadata in one journal commit
  // and one cache flush of the device, where a sync of each file would pay a
  // flush for each. Where a file system's sync fails, each of its
  // temporaries is synced alone, so that one file's write-back error fails
  // that file alone.
  volumes_.clear();
  durable_.clear();
  for (Held& held : held_) {
    const std::uint64_t volume = ReplacementSteps::Volume(held.replacement);
    auto synced =
        std::find_if(volumes_.begin(), volumes_.end(),
                     [volume](const auto& seen) { return seen.first == volume; });
    if (synced == volumes_.end()) {
      volumes_.emplace_back(volume, ReplacementSteps::SyncFileSystem(held.replacement));
      synced = volumes_.end() - 1;
    }
    durable_.push_back(synced->second.done()
                           ? Outcome{}
                           : ReplacementSteps::SyncTemporary(held.replacement));
  }
}

void CommitBatch::RenameDurable() noexcept {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    platform::Replacement& replacement = held_[i].replacement;
    Settled ended = !durable_[i].done()
                        ? Settled{nullptr, nullptr, durable_[i]}
                        : Ended(ReplacementSteps::RenameSynced(replacement), replacement);
    ended.token = held_[i].token;
    ended.detail = held_[i].detail;
    settled_.push_back(ended);
  }
}

void CommitBatch::SyncFolders() noexcept {
  // One syncfs of each file system carries all its renames at once, where a
  // sync of each folder would pay a journal commit for each; where it fails,
  // each folder of that file system is synced by itself.
  folders_.clear();
  volumes_.clear();
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (!settled_[i].outcome.done() || settled_[i].again) {
      continue;
    }
    const std::uint64_t volume = ReplacementSteps::Volume(held_[i].replacement);
    auto synced =
        std::find_if(volumes_.begin(), volumes_.end(),
                     [volume](const auto& seen) { return seen.first == volume; });
    if (synced == volumes_.end()) {
      volumes_.emplace_back(volume, ReplacementSteps::SyncRenames(held_[i].replacement));
      synced = volumes_.end() - 1;
    }
    if (synced->second.done() && volume != 0) {
      continue;
    }
    const std::optional<platform::FileIdentity> folder =
        ReplacementSteps::FolderIdentity(held_[i].replacement);
    if (!folder ||
        std::find(folders_.begin(), folders_.end(), *folder) == folders_.end()) {
      if (folder) {
        folders_.push_back(*folder);
      }
      ReplacementSteps::SyncFolder(held_[i].replacement);
    }
  }
}

#endif

}  // namespace mirdcng
