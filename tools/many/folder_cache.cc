/*
 * Holding hands back a worker's last opened folder while the next item lies in that same folder
 * below the same top, and otherwise opens the way down again name by name. ForThisWorker gives
 * each thread its own cache, made on that thread's first call, from a map under a mutex.
 */
#include "tools/many/folder_cache.h"

#include <algorithm>

namespace mirdcng::tool {

const platform::Folder& FolderCache::Holding(const WorkItem& item) {
  // For example, below {"a","b","f"} gives depth 2, and a single name gives 0: the top itself
  // holds the file.
  const std::size_t depth = item.below.empty() ? 0 : item.below.size() - 1;
  if (depth == 0) {
    return *item.top;
  }
  const bool same = top_ == item.top.get() && names_.size() == depth &&
                    std::equal(names_.begin(), names_.end(), item.below.begin());
  if (same && folder_.ok()) {
    return folder_;
  }
  top_ = item.top.get();
  names_.assign(item.below.begin(), item.below.begin() + static_cast<long>(depth));
  folder_ = item.top->Below(names_.front());
  for (std::size_t at = 1; at < depth && folder_.ok(); ++at) {
    folder_ = folder_.Below(names_[at]);
  }
  return folder_;
}

FolderCache& FolderCaches::ForThisWorker() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<FolderCache>& mine = caches_[std::this_thread::get_id()];
  if (!mine) {
    mine = std::make_unique<FolderCache>();
  }
  return *mine;
}

}  // namespace mirdcng::tool
