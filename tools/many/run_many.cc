// RunMany (job.h): a run over many files, from the walk of its PATHs to its
// report.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/command/descriptors.h"
#include "platform/command/machine.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/messages.h"
#include "tools/io/tag_source.h"
#include "tools/library_calls/library.h"
#include "tools/many/batches.h"
#include "tools/many/job.h"
#include "tools/many/name_list.h"
#include "tools/many/output_overlap.h"
#include "tools/many/stale_temporaries.h"

namespace mirdcng::tool {
namespace {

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

// ListApart is ListOf, refused (kExitUsage, said) where -o lies inside a
// PATH or a listed name.
std::optional<Listed> ListApart(const Arguments& arguments, int& status) {
  std::optional<Listed> listed = ListOf(arguments, status);
  if (!listed || arguments.output_dir.empty()) {
    return listed;
  }
  const std::string overlap =
      OutputOverlap(arguments.output_dir, Walked(arguments, *listed));
  if (overlap.empty()) {
    return listed;
  }
  Complain(overlap);
  status = kExitUsage;
  return std::nullopt;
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
    if (const Outcome made = job.output().MakeFolder(place); !made.done()) {
      std::string path = job.arguments().output_dir;
      for (const std::string& name : place) {
        path += "/" + name;
      }
      job.Say("cannot make the folder " + Quoted(path) + ": " + SystemReason(made.error));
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
  FolderCaches& folders;
  Job& job;
  Progress& progress;

  void operator()(const WorkItem& item) const {
    CommitBatch* batch = settle ? batches.ForThisWorker() : nullptr;
    std::uint64_t moved = 0;  // told by the pump's writer, which is over by the count
    const std::unique_ptr<lib::ChunkPump> pump =
        MakeThreadedPump([&](std::uint64_t count) {
          moved += count;
          progress.Moving(count);
        });
    const Lent lent{batch, *pump, &folders.ForThisWorker()};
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

int RunMany(const Arguments& arguments, const char* done, const Step& step,
            const Settle& settle) {
  Tag tag = TagOf(arguments);
  if (tag.status != kExitOk) {
    return tag.status;
  }
  int unlisted = kExitOk;
  const std::optional<Listed> listed = ListApart(arguments, unlisted);
  if (!listed) {
    return unlisted;
  }
  const OwnFiles own = OwnFiles::Of(arguments);
  const Walk walk = WalkOf(arguments, *listed, own);
  const std::uint64_t bytes = BytesOf(walk);
  Progress progress(ShowsProgress(arguments.progress, walk.items.size(), bytes),
                    walk.items.size(), bytes);
  Job job(arguments, std::move(tag.text), progress);
  const PoolLimits limits = LimitsOf(arguments);
  Batches batches(CommitBatch::LimitFor(limits.workers));
  // Room for every descriptor the workers' batches hold, and a few more,
  // made before they start.
  platform::ReserveDescriptors(CommitBatch::DescriptorsHeld(limits.workers) + 64);
  FolderCaches caches;
  const Worker worker{step, settle, batches, caches, job, progress};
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
