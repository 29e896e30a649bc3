// One run of a command over many files (-i, -o, verify): the PATHs walked
// (tools/many/tree_walk.h), then each file worked on by a step of the
// command's on a pool of workers (tools/many/work_pool.h), under a memory
// budget and with a progress line; each file's ending counted, and the run
// summed up at its end. A failure is reported with its path and does not stop
// the others; the exit status is the highest of the files'.
#ifndef MIRDCNG_TOOLS_MANY_JOB_H_
#define MIRDCNG_TOOLS_MANY_JOB_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/command/machine.h"
#include "tools/io/messages.h"
#include "tools/library_calls/library.h"
#include "tools/many/folder_cache.h"
#include "tools/many/progress.h"
#include "tools/many/tree_walk.h"
#include "tools/many/walked_places.h"
#include "tools/many/work_pool.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// How one file ended: done, skipped for a reason (under -o, copied as it
// is), or failed with a status.
struct Ending {
  int status = 0;
  const char* skipped = nullptr;  // why, when it was
  bool copied = false;
  bool held = false;  // its replacement is held by the worker's batch, which
                      // settles it (Settle); counted then
};

// The reason a file is skipped when its output exists and there is no --force.
inline constexpr const char* kOutputExists = "whose output exists";

// Job is what a run is asked, and what it has counted so far, shared by the
// workers.
class Job {
 public:
  Job(const Arguments& arguments, std::optional<std::string> tag, Progress& progress)
      : arguments_(arguments),
        tag_(std::move(tag)),
        progress_(progress),
        output_(arguments.output_dir),
        user_(platform::EffectiveUser()) {}

  const Arguments& arguments() const { return arguments_; }
  OutputFolder& output() { return output_; }
  Progress& progress() { return progress_; }
  const std::optional<std::string>& tag() const { return tag_; }
  // The user this process acts as, asked once for the run.
  std::uint32_t user() const { return user_; }
  std::string tag_text() const { return tag_.value_or(""); }

  // Say writes a message; Note writes one under -v only.
  void Say(const std::string& message) { progress_.Say(message); }
  void Note(const std::string& message) {
    if (arguments_.verbose) {
      progress_.Say(message);
    }
  }

  // Count records how the file of `bytes` bytes ended; `moved` of them the
  // progress line counted already, as they moved.
  void Count(const Ending& ending, std::uint64_t bytes, std::uint64_t moved = 0);
  // CountSettled records how a file of `bytes` bytes that a batch held ended;
  // the progress line counted it when it was written.
  void CountSettled(const Ending& ending, std::uint64_t bytes);

  // Report says how the job went, and returns its exit status.
  int Report(const char* done, const Walk& walk, const PoolReport& pool) const;

 private:
  std::string Summary(const char* done, const Walk& walk, const PoolReport& pool) const;
  void Tally(const Ending& ending, std::uint64_t bytes);

  const Arguments& arguments_;
  const std::optional<std::string> tag_;
  Progress& progress_;
  OutputFolder output_;
  const std::uint32_t user_;
  std::mutex mutex_;
  int status_ = 0;
  std::size_t done_ = 0;
  std::size_t copied_ = 0;
  std::size_t failed_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::map<std::string, std::size_t> skipped_;
};

// Lent is what the worker running a step lends it for one file: its batch,
// to which the step may hand the file's replacement
// (CommitBatch::Entry; null when the step must commit it itself: no
// Settle was given, or the file runs again alone), its pump, through
// which the file's calls stream and which tells the progress of their bytes,
// and its folder cache.
struct Lent {
  CommitBatch* batch = nullptr;
  lib::ChunkPump& pump;
  FolderCache* folders = nullptr;  // the worker's folder kept open, if any
};

// A step works on one file of the job.
using Step = std::function<Ending(Job&, const WorkItem&, const Lent&)>;

// Settle ends a file whose replacement a batch held, from how its commit
// `settled`, as the step would have ended it (with no batch: alone).
using Settle = std::function<Ending(Job&, const WorkItem&, const CommitBatch::Settled&,
                                    const Lent&)>;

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

// RunMany walks the PATHs of `arguments`, runs `step` on each file found and
// returns the job's exit status; `done` names what was done ("encrypted") in
// the summary of -v. With `settle`, each worker has a batch (Lent::batch)
// that is committed whenever it is full and, for every worker, once the
// last file is worked on; only then is the run reported.
int RunMany(const Arguments& arguments, const char* done, const Step& step,
            const Settle& settle = {});

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_JOB_H_
