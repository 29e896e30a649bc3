#include "tools/io/chunk_threads.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mirdcng::tool {
namespace {

constexpr std::size_t kBuffers = 3;

// Queue is chunks between two steps, and the one thread that waits on them.
struct Queue {
  std::deque<lib::Chunk> chunks;
  std::condition_variable ready;
};

// Stage is what one run shares between its three threads, under one lock:
// the chunks between the steps, the buffers free, and the first failure,
// which stops every step. Each queue wakes only the thread that takes from
// it.
struct Stage {
  std::mutex mutex;
  Queue filled;       // the caller's thread takes them
  Queue transformed;  // the writer takes them
  std::vector<std::uint8_t*> free;
  std::condition_variable freed;  // the reader waits for a free buffer
  Outcome failure;
  bool stopped = false;

  // Clear readies the stage for a run, once the last one's threads are over.
  void Clear() {
    filled.chunks.clear();
    transformed.chunks.clear();
    free.clear();
    failure = {};
    stopped = false;
  }
  void Fail(const Outcome& why) {
    if (!stopped) {
      failure = why;
      stopped = true;
    }
    filled.ready.notify_all();
    transformed.ready.notify_all();
    freed.notify_all();
  }
  // Take waits for a chunk in `from` (false: the run stopped).
  bool Take(std::unique_lock<std::mutex>& lock, Queue& from, lib::Chunk& chunk) {
    from.ready.wait(lock, [&] { return stopped || !from.chunks.empty(); });
    if (stopped) {
      return false;
    }
    chunk = from.chunks.front();
    from.chunks.pop_front();
    return true;
  }
  void Put(Queue& to, const lib::Chunk& chunk) {
    to.chunks.push_back(chunk);
    to.ready.notify_one();
  }
  // Passed hands `chunk` on to `to` after a step that ended as `step`, or
  // stops the run; it says whether the step's thread goes on: not after a
  // failure, nor after the last chunk.
  bool Passed(const Outcome& step, Queue& to, const lib::Chunk& chunk) {
    if (!step.done()) {
      Fail(step);
      return false;
    }
    Put(to, chunk);
    return !chunk.last;
  }
};

class ThreadedPump final : public lib::ChunkPump {
 public:
  explicit ThreadedPump(Moved moved) : moved_(std::move(moved)) {}

  Outcome Run(lib::ChunkSteps& steps) override {
    stage_.Clear();
    // The first buffer alone, of the file's size when it is smaller than a
    // chunk: a small file starts no thread and takes no more memory.
    room_ = lib::ChunkRoom(steps.Remaining(), steps.ChunkBytes());
    if (!Allocate(0)) {
      return {Cause::kOutOfMemory, 0};
    }
    if (steps.Positional() && steps.Remaining() >= 0 &&
        static_cast<std::uint64_t>(steps.Remaining()) >= room_) {
      return RunSideBySide(steps,
                           static_cast<std::uint64_t>(steps.Remaining()) / room_ + 1);
    }
    lib::Chunk first{buffers_[0].data(), room_};
    Outcome step = steps.Fill(first);
    if (step.done() && first.last) {
      return FinishOnly(steps, first);
    }
    if (!step.done()) {
      return step;
    }
    return Overlapped(steps, first);
  }

 private:
  bool Allocate(std::size_t index) {
    try {
      buffers_[index].resize(lib::Chunk{nullptr, room_}.capacity());
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // FinishOnly transforms and drains the one chunk a small file fills, on
  // the caller's thread.
  Outcome FinishOnly(lib::ChunkSteps& steps, lib::Chunk& chunk) {
    Outcome step = steps.Transform(chunk);
    if (step.done()) {
      step = steps.Drain(chunk);
    }
    if (step.done() && moved_ && steps.Writes()) {
      moved_(chunk.length);
    }
    return step;
  }

  void Read(lib::ChunkSteps& steps) {
    std::unique_lock lock(stage_.mutex);
    for (std::uint64_t index = 1;; ++index) {
      stage_.freed.wait(lock, [&] { return stage_.stopped || !stage_.free.empty(); });
      if (stage_.stopped) {
        return;
      }
      lib::Chunk chunk{stage_.free.back(), room_};
      chunk.index = index;
      stage_.free.pop_back();
      lock.unlock();
      const Outcome filled = steps.Fill(chunk);
      lock.lock();
      if (!stage_.Passed(filled, stage_.filled, chunk)) {
        return;
      }
    }
  }

  void Write(lib::ChunkSteps& steps) {
    std::unique_lock lock(stage_.mutex);
    lib::Chunk chunk;
    while (stage_.Take(lock, stage_.transformed, chunk)) {
      lock.unlock();
      const Outcome drained = steps.Drain(chunk);
      if (drained.done() && moved_ && steps.Writes()) {
        moved_(chunk.length);
      }
      lock.lock();
      if (!drained.done()) {
        stage_.Fail(drained);
        return;
      }
      if (chunk.last) {
        return;
      }
      stage_.free.push_back(chunk.base);
      stage_.freed.notify_one();
    }
  }

  // Overlapped runs the steps on three threads, each chunk through them in
  // turn: `first`, already filled, then those the reader fills while the
  // caller's thread transforms and the writer drains. It returns the first
  // failure of any step, once every thread is over.
  Outcome Overlapped(lib::ChunkSteps& steps, const lib::Chunk& first) {
    stage_.filled.chunks.push_back(first);
    if (!AllocateRest()) {
      return {Cause::kOutOfMemory, 0};
    }
    std::thread reader;
    std::thread writer;
    if (!Start(steps, reader, writer)) {
      return stage_.failure;
    }
    TransformAll(steps);
    reader.join();
    writer.join();
    return stage_.stopped ? stage_.failure : Outcome{};
  }

  // RunSideBySide runs positional steps on the caller's thread and one more, each
  // taking the next of the `count` chunks not yet taken through all three
  // steps in a buffer of its own, until none is left or a step failed. Where
  // the second buffer or thread cannot be had, the caller's thread runs alone.
  Outcome RunSideBySide(lib::ChunkSteps& steps, std::uint64_t count) {
    std::atomic<std::uint64_t> next{0};
    const auto work = [this, &steps, &next, count](std::uint8_t* base) {
      for (std::uint64_t index; (index = next.fetch_add(1)) < count;) {
        lib::Chunk chunk{base, room_};
        chunk.index = index;
        const Outcome step = lib::RunSteps(steps, chunk);
        const std::lock_guard lock(stage_.mutex);
        if (!step.done()) {
          stage_.Fail(step);
        }
        if (stage_.stopped) {
          return;
        }
      }
    };
    std::thread helper;
    if (Allocate(1)) {
      try {
        helper = std::thread{work, buffers_[1].data()};
      } catch (const std::system_error&) {
        // the caller's thread takes every chunk
      }
    }
    work(buffers_[0].data());
    if (helper.joinable()) {
      helper.join();
    }
    return stage_.stopped ? stage_.failure : Outcome{};
  }

  // AllocateRest allocates the buffers after the first and frees them for
  // the reader; false when memory runs out.
  bool AllocateRest() {
    for (std::size_t i = 1; i < kBuffers; ++i) {
      if (!Allocate(i)) {
        return false;
      }
      stage_.free.push_back(buffers_[i].data());
    }
    return true;
  }

  // Start starts the reader into `reader` and the writer into `writer`.
  // Where a thread cannot be made, it stops the run (kOutOfMemory), joins the
  // reader should it have started, and returns false: no thread is left.
  bool Start(lib::ChunkSteps& steps, std::thread& reader, std::thread& writer) {
    try {
      reader = std::thread{[this, &steps] { Read(steps); }};
      writer = std::thread{[this, &steps] { Write(steps); }};
      return true;
    } catch (const std::system_error&) {
      {
        const std::lock_guard lock(stage_.mutex);
        stage_.Fail({Cause::kOutOfMemory, 0});
      }
      if (reader.joinable()) {
        reader.join();
      }
      return false;
    }
  }

  // TransformAll transforms, on the caller's thread, each chunk filled and
  // hands it to the writer, until the last one or until the run stops.
  void TransformAll(lib::ChunkSteps& steps) {
    std::unique_lock lock(stage_.mutex);
    lib::Chunk chunk;
    while (stage_.Take(lock, stage_.filled, chunk)) {
      lock.unlock();
      const Outcome transformed = steps.Transform(chunk);
      lock.lock();
      if (!stage_.Passed(transformed, stage_.transformed, chunk)) {
        return;
      }
    }
  }

  Moved moved_;
  std::size_t room_ = 0;
  Stage stage_;
  std::array<lib::ByteBuffer, kBuffers> buffers_;  // wiped as they go
};

}  // namespace

std::unique_ptr<lib::ChunkPump> MakeThreadedPump(Moved moved) {
  return std::make_unique<ThreadedPump>(std::move(moved));
}

}  // namespace mirdcng::tool
