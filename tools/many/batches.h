// The workers' batches of a run over many files: each worker's
// replacements are handed to a batch of its own (CommitBatch), which
// commits them together when it is full and once the last file is worked
// on; each file it held is then ended through the run's Settle.
#ifndef MIRDCNG_TOOLS_MANY_BATCHES_H_
#define MIRDCNG_TOOLS_MANY_BATCHES_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {

// Batches are the workers' batches, one for each thread that works.
class Batches {
 public:
  explicit Batches(std::size_t limit) : limit_(limit) {}

  // ForThisWorker is the calling thread's batch; null when memory ran out
  // for it (its files then commit each their own).
  CommitBatch* ForThisWorker() noexcept;

  // Left are the batches that still hold files, once the workers are done.
  std::vector<CommitBatch*> Left();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::map<std::thread::id, std::unique_ptr<CommitBatch>> batches_;
};

// Commit commits `batch` and ends each file it held through `settle`. A file
// that runs again alone streams through a pump of its own that tells no
// progress: the line counted its bytes when it was first written.
void Commit(CommitBatch& batch, const Settle& settle, Job& job);

// CommitLeft commits the batches that still hold files, each on a thread of
// its own, as their workers would have: the old files that the renames free
// are freed side by side.
void CommitLeft(Batches& batches, const Settle& settle, Job& job);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_BATCHES_H_
