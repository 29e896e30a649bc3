#include "tools/many/job.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "fileops/command_door.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/messages.h"
#include "tools/io/tag_source.h"
#include "tools/many/name_list.h"

namespace mirdcng::tool {
namespace {

std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// HeldFor is what a file of `size` bytes holds while it is worked on. A
// streamed file holds its chunks' buffers (three, or one as large as the
// file, when it is smaller than a chunk); a reproducible seal reads its
// file whole and makes its result in the same block, with room for the
// header, the padding and the longest tag. (A destination that must be
// written in place holds its file whole as well; it cannot be told ahead.)
std::uint64_t HeldFor(std::uint64_t size, bool whole) {
  const std::uint64_t held = size + kHeaderLength + kCipherBlock + kMaxTagLength;
  const std::uint64_t chunks = 3 * door::Chunk{nullptr, door::ChunkRoom(-1)}.capacity();
  return whole ? held : std::min(held, chunks);
}

PoolLimits LimitsOf(const Arguments& arguments) {
  return {arguments.jobs != 0 ? arguments.jobs : ProcessorsAvailable(),
          arguments.memory != 0 ? arguments.memory : DefaultMemoryBudget()};
}

// Attempt runs `step` on `item`; memory that runs out fails that file alone.
Ending Attempt(const Step& step, Job& job, const WorkItem& item) {
  try {
    return step(job, item);
  } catch (const std::bad_alloc&) {
    job.Say("cannot work on " + Quoted(item.source) + ": out of memory");
    return {kExitFailed, nullptr};
  }
}

}  // namespace

void Job::Count(const Ending& ending, std::uint64_t bytes, std::uint64_t moved) {
  progress_.FileOver(bytes, moved);
  const std::lock_guard<std::mutex> lock(mutex_);
  status_ = std::max(status_, ending.status);
  if (ending.copied) {
    ++copied_;
  } else if (ending.skipped != nullptr) {
    ++skipped_[ending.skipped];
  } else if (ending.status != kExitOk) {
    ++failed_;
  } else {
    ++done_;
    bytes_done_ += bytes;
  }
}

std::string Job::Summary(const char* done, const Walk& walk,
                         const PoolReport& pool) const {
  std::string summary = std::string(done) + " " + std::to_string(done_) + " of " +
                        Counted(walk.items.size(), "file") + " (" +
                        std::to_string(bytes_done_) + " bytes)";
  if (copied_ > 0) {
    summary += "; copied " + std::to_string(copied_) + " that needed no work";
  }
  const char* separator = "; skipped ";
  for (const auto& [why, count] : skipped_) {
    summary += separator + std::to_string(count) + " " + why;
    separator = ", ";
  }
  if (failed_ > 0) {
    summary += "; " + std::to_string(failed_) + " failed";
  }
  if (walk.passed_over > 0) {
    summary += "; passed over " + std::to_string(walk.passed_over) +
               " that are not regular files";
  }
  return summary + "; at most " + std::to_string(pool.most_at_once) +
         " at once, holding " + std::to_string(pool.most_held) + " bytes";
}

int Job::Report(const char* done, const Walk& walk, const PoolReport& pool) const {
  const std::size_t files = walk.items.size();
  if (failed_ > 0 && files > 1) {
    Complain(std::to_string(failed_) + " of " + Counted(files, "file") + " failed");
  }
  if (const auto exists = skipped_.find(kOutputExists);
      exists != skipped_.end() && !arguments_.quiet) {
    Complain("left " + Counted(exists->second, "existing output") +
             (exists->second == 1 ? " as it was" : " as they were") +
             "; --force replaces them");
  }
  if (arguments_.verbose) {
    Complain(Summary(done, walk, pool));
  }
  return std::max(status_, walk.status);
}

int RunMany(const Arguments& arguments, const char* done, const Step& step) {
  Tag tag = TagOf(arguments);
  if (tag.status != kExitOk) {
    return tag.status;
  }
  std::vector<std::string> paths = arguments.paths;
  if (!arguments.files_from.empty()) {
    std::optional<std::vector<std::string>> listed =
        ReadNameList(arguments.files_from, arguments.null_names);
    if (!listed) {
      return kExitNoSource;
    }
    paths.insert(paths.end(), listed->begin(), listed->end());
  }
  const Walk walk = WalkPaths(paths, {arguments.recursive,
                                      arguments.in_place,
                                      arguments.output_dir,
                                      arguments.verbose,
                                      arguments.one_file_system,
                                      {arguments.excludes, arguments.exclude_vcs}});
  std::uint64_t bytes = 0;
  for (const WorkItem& item : walk.items) {
    bytes += item.size;
  }
  Progress progress(ShowsProgress(arguments.progress, walk.items.size(), bytes),
                    walk.items.size(), bytes);
  Job job(arguments, std::move(tag.text), progress);
  const PoolReport pool = RunPool(
      walk.items.size(),
      [&](std::size_t index) {
        return HeldFor(walk.items[index].size, arguments.reproducible);
      },
      [&](std::size_t index) {
        const WorkItem& item = walk.items[index];
        std::uint64_t moved = 0;  // told by the pump's writer, which is over by the count
        const ChunksMoved telling([&](std::uint64_t count) {
          moved += count;
          progress.Moving(count);
        });
        const Ending ending = Attempt(step, job, item);
        job.Count(ending, item.size, moved);
      },
      LimitsOf(arguments));
  progress.Stop();
  return job.Report(done, walk, pool);
}

}  // namespace mirdcng::tool
