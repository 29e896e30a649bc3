/*
 * Keeps one commit batch per worker thread, made on first use under a mutex, and commits batches
 * by settling each file they held. Commit marks the progress line as committing around the batch's
 * commit, then settles each result through a new threaded pump. CommitLeft spreads the batches
 * that remain over extra threads, commits the first on the calling thread, and joins the rest.
 */
#include "tools/many/batches.h"

#include <new>
#include <system_error>

#include "tools/io/chunk_threads.h"

namespace mirdcng::tool {
namespace {

// Committed is what committing `batch` gave, the progress line saying
// meanwhile that a batch is being made durable.
const std::vector<CommitBatch::Settled>& Committed(CommitBatch& batch,
                                                   Progress& progress) {
  progress.Committing(true);
  const std::vector<CommitBatch::Settled>& settled = batch.Commit();  // noexcept
  progress.Committing(false);
  return settled;
}

}  // namespace

CommitBatch* Batches::ForThisWorker() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    // For a new thread, operator[] inserts an empty pointer; a bad_alloc there or in make_unique
    // is caught and gives null.
    std::unique_ptr<CommitBatch>& mine = batches_[std::this_thread::get_id()];
    if (!mine) {
      mine = std::make_unique<CommitBatch>(limit_);
    }
    return mine.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::vector<CommitBatch*> Batches::Left() {
  std::vector<CommitBatch*> left;
  for (auto& [thread, batch] : batches_) {
    if (!batch->empty()) {
      left.push_back(batch.get());
    }
  }
  return left;
}

void Commit(CommitBatch& batch, const Settle& settle, Job& job) {
  const std::unique_ptr<lib::ChunkPump> pump = MakeThreadedPump();
  const Lent alone{nullptr, *pump};
  for (const CommitBatch::Settled& settled : Committed(batch, job.progress())) {
    const WorkItem& item = *static_cast<const WorkItem*>(settled.token);
    job.CountSettled(
        Attempt(job, item, [&] { return settle(job, item, settled, alone); }), item.size);
  }
}

void CommitLeft(Batches& batches, const Settle& settle, Job& job) {
  std::vector<CommitBatch*> left = batches.Left();
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < left.size(); ++i) {
    try {
      others.emplace_back([&, batch = left[i]] { Commit(*batch, settle, job); });
    } catch (const std::system_error&) {
      // If no thread can be started, this batch commits here instead, before the first batch.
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

}  // namespace mirdcng::tool
