// The folders a worker reaches its files through: the last one stays open
// for its next file, as a walk lists a folder's files together, so that most
// files of a tree find their folder open instead of opening each folder on
// the way again from their PATH.
#ifndef MIRDCNG_TOOLS_MANY_FOLDER_CACHE_H_
#define MIRDCNG_TOOLS_MANY_FOLDER_CACHE_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/command/folder.h"
#include "tools/many/tree_walk.h"

namespace mirdcng::tool {

// FolderCache is one worker's folder kept open.
class FolderCache {
 public:
  // Holding is the folder that holds `item`'s source below its PATH, each
  // folder on the way opened without following a link; its status() says
  // why when it cannot be had. It stays valid until the next call.
  const platform::Folder& Holding(const WorkItem& item);

 private:
  const platform::Folder* top_ = nullptr;
  std::vector<std::string> names_;  // from top_ down to folder_
  platform::Folder folder_;
};

// FolderCaches are the workers' caches, one for each thread that works.
class FolderCaches {
 public:
  // ForThisWorker is the calling thread's cache (std::bad_alloc when memory
  // ran out for it).
  FolderCache& ForThisWorker();

 private:
  std::mutex mutex_;
  std::map<std::thread::id, std::unique_ptr<FolderCache>> caches_;
};

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_FOLDER_CACHE_H_
