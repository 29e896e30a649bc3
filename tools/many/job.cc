#include "tools/many/job.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/command/machine.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/messages.h"
#include "tools/io/tag_source.h"
#include "tools/library_calls/library.h"
#include "tools/many/name_list.h"

namespace mirdcng::tool {
namespace {

std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// HeldFor is what a file of `size` bytes holds while it is worked on: its
// chunks' buffers (three, or one as large as the file, when it is smaller
// than a chunk), a reproducible seal's two passes alike. (A destination that
// must be written in place holds its file whole; it cannot be told ahead.)
std::uint64_t HeldFor(std::uint64_t size) {
  const std::uint64_t held = size + kHeaderLength + kCipherBlock + kMaxTagLength;
  const std::uint64_t chunks = 3 * lib::Chunk{nullptr, lib::ChunkRoom(-1)}.capacity();
  return std::min(held, chunks);
}

PoolLimits LimitsOf(const Arguments& arguments) {
  return {arguments.jobs != 0 ? arguments.jobs : platform::ProcessorsAvailable(),
          arguments.memory != 0 ? arguments.memory : DefaultMemoryBudget()};
}

// Batches are the workers' batches, one for each thread that works.
class Batches {
 public:
  explicit Batches(std::size_t limit) : limit_(limit) {}

  // OfThisThread is the calling thread's batch; null when memory ran out for it
  // (its files then commit each their own).
  lib::CommitBatch* OfThisThread() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      std::unique_ptr<lib::CommitBatch>& mine = batches_[std::this_thread::get_id()];
      if (!mine) {
        mine = std::make_unique<lib::CommitBatch>(limit_);
      }
      return mine.get();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // Left are the batches that still hold files, once the workers are done.
  std::vector<lib::CommitBatch*> Left() {
    std::vector<lib::CommitBatch*> left;
    for (auto& [thread, batch] : batches_) {
      if (!batch->empty()) {
        left.push_back(batch.get());
      }
    }
    return left;
  }

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::map<std::thread::id, std::unique_ptr<lib::CommitBatch>> batches_;
};

// Attempt runs `work` for `item`; memory that runs out fails that file
// alone.
template <typename Work>
Ending Attempt(Job& job, const WorkItem& item, const Work& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    job.Say("cannot work on " + Quoted(item.source) + ": out of memory");
    return {kExitFailed, nullptr};
  }
}

// Committed is what committing `batch` gave, the progress line saying
// meanwhile that a batch is being made durable.
const std::vector<lib::CommitBatch::Settled>& Committed(lib::CommitBatch& batch,
                                                        Progress& progress) {
  progress.Committing(true);
  const std::vector<lib::CommitBatch::Settled>& settled = batch.Commit();  // noexcept
  progress.Committing(false);
  return settled;
}

// Commit commits `batch` and ends each file it held through `settle`. A file
// that runs again alone streams through a pump of its own that tells no
// progress: the line counted its bytes when it was first written.
void Commit(lib::CommitBatch& batch, const Settle& settle, Job& job) {
  const std::unique_ptr<lib::ChunkPump> pump = MakeThreadedPump();
  const Lent alone{nullptr, *pump};
  for (const lib::CommitBatch::Settled& settled : Committed(batch, job.progress())) {
    const WorkItem& item = *static_cast<const WorkItem*>(settled.token);
    job.CountSettled(
        Attempt(job, item, [&] { return settle(job, item, settled, alone); }), item.size);
  }
}

// CommitLeft commits the batches that still hold files, each on a thread of
// its own, as their workers would have: the old files that the renames free
// are freed side by side.
void CommitLeft(Batches& batches, const Settle& settle, Job& job) {
  std::vector<lib::CommitBatch*> left = batches.Left();
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < left.size(); ++i) {
    try {
      others.emplace_back([&, batch = left[i]] { Commit(*batch, settle, job); });
    } catch (const std::system_error&) {
      Commit(*left[i], settle, job);
    }
  }
  if (!left.empty()) {
    Commit(*left.front(), settle, job);
  }
  for (std::thread& other : others) {
    other.join();
  }
}

// ListOf is the names listed in --files-from, if any; nothing when the
// list cannot be read, with the exit status that says why in `status`.
std::optional<Listed> ListOf(const Arguments& arguments, int& status) {
  Listed listed{{}, arguments.relative_to};
  if (!arguments.files_from.empty()) {
    std::optional<std::vector<std::string>> names =
        ReadNameList(arguments.files_from, arguments.null_names, status);
    if (!names) {
      return std::nullopt;
    }
    listed.names = std::move(*names);
  }
  return listed;
}

// WalkOf walks the PATHs and the names `listed` as the arguments ask,
// passing over the command's `own` files.
Walk WalkOf(const Arguments& arguments, const Listed& listed, const OwnFiles& own) {
  WalkRequest request;
  request.recursive = arguments.recursive;
  request.in_place = arguments.in_place;
  request.output_dir = arguments.output_dir;
  request.verbose = arguments.verbose;
  request.quiet = arguments.quiet;
  request.one_file_system = arguments.one_file_system;
  request.reads_standard_input = !arguments.ManyFiles();  // verify
  request.own = &own;
  request.remove_temporaries = arguments.remove_temporaries;
  request.exclusion = {arguments.excludes, arguments.exclude_vcs};
  return WalkPaths(arguments.paths, request, listed);
}

// Walked is every name the walk starts from: the PATHs, then the names
// `listed`, each below its base.
std::vector<std::string> Walked(const Arguments& arguments, const Listed& listed) {
  std::vector<std::string> names = arguments.paths;
  for (const std::string& name : listed.names) {
    names.push_back(ListedPath(name, listed.base));
  }
  return names;
}

// BytesOf is the size of all the files of `walk` together.
std::uint64_t BytesOf(const Walk& walk) {
  std::uint64_t bytes = 0;
  for (const WorkItem& item : walk.items) {
    bytes += item.size;
  }
  return bytes;
}

// MakeFolders makes below DIR (-o) the folders of `walk`, those that no
// file went into included; the status is 1 when one cannot be made.
int MakeFolders(Job& job, const Walk& walk) {
  int status = kExitOk;
  for (const std::vector<std::string>& place : walk.folders) {
    if (const int error = job.output().MakeFolder(place); error != 0) {
      std::string path = job.arguments().output_dir;
      for (const std::string& name : place) {
        path += "/" + name;
      }
      job.Say("cannot make the folder " + Quoted(path) + ": " + SystemReason(error));
      status = kExitFailed;
    }
  }
  return status;
}

// Worker is what a worker of the pool does with each file: it runs the step
// on the file, with the thread's batch to hold it (when there is a `settle`)
// and its bytes told to the progress as they move; then counts the file (or,
// held, its bytes as written) and commits the batch once it is full.
struct Worker {
  const Step& step;
  const Settle& settle;
  Batches& batches;
  Job& job;
  Progress& progress;

  void operator()(const WorkItem& item) const {
    lib::CommitBatch* batch = settle ? batches.OfThisThread() : nullptr;
    std::uint64_t moved = 0;  // told by the pump's writer, which is over by the count
    const std::unique_ptr<lib::ChunkPump> pump =
        MakeThreadedPump([&](std::uint64_t count) {
          moved += count;
          progress.Moving(count);
        });
    const Lent lent{batch, *pump};
    const Ending ending = Attempt(job, item, [&] { return step(job, item, lent); });
    if (ending.held) {
      // Written: the line counts it now; the summary once its batch commits.
      progress.Written(item.size, moved);
    } else {
      job.Count(ending, item.size, moved);
    }
    if (batch != nullptr && batch->full()) {
      Commit(*batch, settle, job);
    }
  }
};

}  // namespace

void Job::Count(const Ending& ending, std::uint64_t bytes, std::uint64_t moved) {
  progress_.FileOver(bytes, moved);
  Tally(ending, bytes);
}

void Job::CountSettled(const Ending& ending, std::uint64_t bytes) {
  Tally(ending, bytes);  // the progress line counted it once it was written
}

// Tally adds the file to the summary's counts.
void Job::Tally(const Ending& ending, std::uint64_t bytes) {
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
                        Counted(walk.items.size() + walk.failed, "file") + " (" +
                        std::to_string(bytes_done_) + " bytes)";
  if (copied_ > 0) {
    summary += "; copied " + std::to_string(copied_) + " that needed no work";
  }
  const char* separator = "; skipped ";
  for (const auto& [why, count] : skipped_) {
    summary += separator + std::to_string(count) + " " + why;
    separator = ", ";
  }
  if (failed_ + walk.failed > 0) {
    summary += "; " + std::to_string(failed_ + walk.failed) + " failed";
  }
  if (walk.passed_over > 0) {
    summary += "; passed over " + std::to_string(walk.passed_over) +
               " that are not regular files or are being written";
  }
  return summary + "; at most " + std::to_string(pool.most_at_once) +
         " at once, holding " + std::to_string(pool.most_held) + " bytes";
}

int Job::Report(const char* done, const Walk& walk, const PoolReport& pool) const {
  // The names the walk could not take count among the files given.
  const std::size_t files = walk.items.size() + walk.failed;
  const std::size_t failed = failed_ + walk.failed;
  if (failed > 0 && files > 1) {
    Complain(std::to_string(failed) + " of " + Counted(files, "file") + " failed");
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

int RunMany(const Arguments& arguments, const char* done, const Step& step,
            const Settle& settle) {
  Tag tag = TagOf(arguments);
  if (tag.status != kExitOk) {
    return tag.status;
  }
  int unlisted = kExitOk;
  const std::optional<Listed> listed = ListOf(arguments, unlisted);
  if (!listed) {
    return unlisted;
  }
  if (!arguments.output_dir.empty()) {
    if (const std::string overlap =
            OutputOverlap(arguments.output_dir, Walked(arguments, *listed));
        !overlap.empty()) {
      Complain(overlap);
      return kExitUsage;
    }
  }
  const OwnFiles own = OwnFiles::Of(arguments);
  const Walk walk = WalkOf(arguments, *listed, own);
  const std::uint64_t bytes = BytesOf(walk);
  Progress progress(ShowsProgress(arguments.progress, walk.items.size(), bytes),
                    walk.items.size(), bytes);
  Job job(arguments, std::move(tag.text), progress);
  const PoolLimits limits = LimitsOf(arguments);
  Batches batches(lib::CommitBatch::LimitFor(limits.workers));
  const Worker worker{step, settle, batches, job, progress};
  const PoolReport pool = RunPool(
      walk.items.size(),
      [&](std::size_t index) { return HeldFor(walk.items[index].size); },
      [&](std::size_t index) { worker(walk.items[index]); }, limits);
  CommitLeft(batches, settle, job);
  const int folders = MakeFolders(job, walk);
  progress.Stop();
  const int stale = ReportStale(walk, arguments.remove_temporaries, arguments.verbose);
  return std::max({job.Report(done, walk, pool), folders, stale});
}

}  // namespace mirdcng::tool
