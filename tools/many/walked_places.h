// Where the forms that work on many files read and write a walked file: each
// reached from the folder it was walked from, or made below the output
// folder, one folder at a time and no link followed (platform::Folder), so
// that nothing swapped in during a run leads a read or a write outside the
// folders given. A PATH that is a file is reached by its path, links
// followed, as a name given is.
#ifndef MIRDCNG_TOOLS_MANY_WALKED_PLACES_H_
#define MIRDCNG_TOOLS_MANY_WALKED_PLACES_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/library_calls/library.h"
#include "tools/many/folder_cache.h"
#include "tools/many/tree_walk.h"

namespace mirdcng::tool {

// OpenSource opens `item`'s source for reading, refused unread while another
// program holds it open for writing; where that cannot be asked, `writers`
// (when given) counts or refuses it. Through `folders`, a worker's, the
// source's folder may be open already, and the walk's look at the file
// stands for the open's own.
[[nodiscard]] platform::ReadableFile OpenSource(const WorkItem& item,
                                                platform::WriterCheck* writers = nullptr,
                                                FolderCache* folders = nullptr);

// SourceHeld is what BeginInPlace needs of the source as it was opened: a
// second handle of it, `user` (the user this process acts as), and the
// worker's `folders`.
struct SourceHeld {
  platform::ReadableFile file;
  std::uint32_t user = 0;
  FolderCache* folders = nullptr;
};

// BeginInPlace begins the replacement of `item`'s source, `held`, by its
// result (-i), telling `observer` of it (platform::ReplacementSteps::BeginOver);
// refused, never made again, when the source is gone.
[[nodiscard]] platform::Replacement BeginInPlace(const WorkItem& item,
                                                 platform::ReplacementObserver* observer,
                                                 SourceHeld held);

// OutputFolder is -o DIR, shared by the workers: followed when it is a link,
// as a name given is, and made (with its parents) only when the first result
// is about to be written into it.
class OutputFolder {
 public:
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}

  // Look says what is at `item`'s output now, nothing being made: nothing
  // when nothing is there (or a folder on the way is missing).
  [[nodiscard]] std::optional<platform::FolderEntry> Look(const WorkItem& item);

  // Begin makes the folders of `item`'s output below DIR and begins the
  // replacement of the output in the last of them.
  [[nodiscard]] platform::Replacement Begin(const WorkItem& item,
                                            platform::ReplacementObserver* observer);

  // MakeFolder makes the folder `place` below DIR (DIR itself when empty),
  // and its parents, or fails as kFolderFailed with the system's reason.
  [[nodiscard]] Outcome MakeFolder(const std::vector<std::string>& place);

 private:
  // Top returns DIR, opened (and made first, when `make`); its status() says
  // why when it cannot be had.
  std::shared_ptr<const platform::Folder> Top(bool make);

  const std::string path_;
  std::mutex mutex_;
  std::shared_ptr<const platform::Folder> top_;
};

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_WALKED_PLACES_H_
