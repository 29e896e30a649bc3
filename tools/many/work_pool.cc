/*
 * Hands out file indices, strictly in order, to several threads, the calling thread among them,
 * while keeping the bytes held by all busy workers within a budget. Each worker loops on
 * Shared::Take, runs `work` on the index it got, then calls Release with the same byte count.
 * Release wakes every waiting worker so that each can test the next file again. Shared also
 * records the most workers busy and the most bytes held at once, which RunPool returns after
 * joining every thread.
 */
#include "tools/many/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/command/machine.h"

namespace mirdcng::tool {
namespace {

// Shared is the state the workers take files from, under its mutex.
class Shared {
 public:
  Shared(std::size_t count, const std::function<std::uint64_t(std::size_t)>& held,
         std::uint64_t budget)
      : count_(count), held_(held), budget_(budget) {}

  // Take waits until the next file fits within the budget and returns its
  // index, or `count` when there is none left.
  std::size_t Take(std::uint64_t& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (next_ == count_) {
        return count_;
      }
      bytes = held_(next_);
      // When no worker is busy, any file is let through, even one larger than the whole budget, so
      // it runs alone instead of waiting forever: with a budget of 100 and a file of 150, it is
      // taken only once busy_ is 0.
      if (busy_ == 0 || holding_ + bytes <= budget_) {
        break;
      }
      // next_ has not moved, so after a release the same file is tested again; a large file
      // therefore holds back the smaller ones behind it.
      released_.wait(lock);
    }
    ++busy_;
    holding_ += bytes;
    report_.most_at_once = std::max(report_.most_at_once, busy_);
    report_.most_held = std::max(report_.most_held, holding_);
    return next_++;
  }

  void Release(std::uint64_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
      holding_ -= bytes;
    }
    released_.notify_all();
  }

  PoolReport report() const { return report_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  const std::size_t count_;
  // A reference to RunPool's own parameter, which outlives this object for the whole call.
  const std::function<std::uint64_t(std::size_t)>& held_;
  const std::uint64_t budget_;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;
  std::uint64_t holding_ = 0;
  PoolReport report_;
};

}  // namespace

PoolReport RunPool(std::size_t count,
                   const std::function<std::uint64_t(std::size_t)>& held,
                   const std::function<void(std::size_t)>& work, PoolLimits limits) {
  Shared shared(count, held, limits.budget);
  const auto worker = [&] {
    std::uint64_t bytes = 0;
    for (std::size_t index; (index = shared.Take(bytes)) != count;) {
      work(index);
      shared.Release(bytes);
    }
  };
  // With 8 workers and 3 files, 3 threads run: this one and 2 others. With no files, no thread is
  // started and the worker below returns at its first Take.
  const std::size_t threads = std::min<std::size_t>(std::max(limits.workers, 1U), count);
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < threads; ++i) {
    others.emplace_back(worker);
  }
  worker();  // this thread is a worker too
  for (std::thread& other : others) {
    other.join();
  }
  return shared.report();
}

std::uint64_t DefaultMemoryBudget() {
  const std::uint64_t physical = platform::PhysicalMemory();
  // A result of 0 is taken to mean the size is unknown; a 16 GiB machine gets a 4 GiB budget.
  return physical != 0 ? physical / 4 : std::uint64_t{1} << 30;
}

}  // namespace mirdcng::tool
