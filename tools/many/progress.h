// The progress line of a long job, and the messages written meanwhile, both
// on standard error and from any thread. The line says how many files and
// bytes are done of the whole, the rate and the time left, and while a batch
// of files is made durable, that it is; it is redrawn in place a few times a
// second, a message clears it first, and it is cleared when the job is over.
// A file's bytes count as they move through its chunks, and the file as done
// once it is written, whatever its end: a file a batch holds counts then,
// not when the batch commits.
#ifndef MIRDCNG_TOOLS_MANY_PROGRESS_H_
#define MIRDCNG_TOOLS_MANY_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// ShowsProgress decides whether a job of `files` files and `bytes` bytes has
// a progress line: as `choice` says, or by default when standard error is a
// terminal and the job is more than one file or a large one.
bool ShowsProgress(ProgressChoice choice, std::size_t files, std::uint64_t bytes);

// ProgressCounts is where a job stands, as its line shows it.
struct ProgressCounts {
  std::size_t files = 0;  // of the whole job
  std::uint64_t bytes = 0;
  std::size_t files_done = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_moving = 0;  // of files not yet over
  std::size_t committing = 0;      // batches being made durable now

  // Moving counts `moved` more bytes of a file not yet over; Written counts
  // a file of `size` bytes as done, `moved` of them counted as they moved.
  void Moving(std::uint64_t moved) { bytes_moving += moved; }
  void Written(std::uint64_t size, std::uint64_t moved);
};

// ProgressLine is the line that shows `counts`, `seconds` into the job, in
// fewer columns than `width` (0: any), so that it never wraps: the fields
// that fit, most telling first (the bytes for one file, else the files;
// then a batch made durable, the time, the rate), each whole, shown in
// their order; the program's name is dropped before the first field is cut.
std::string ProgressLine(const ProgressCounts& counts, double seconds, std::size_t width);

class Progress {
 public:
  // Draws nothing unless `shown`; messages pass either way.
  Progress(bool shown, std::size_t files, std::uint64_t bytes);
  ~Progress() { Stop(); }

  // Stop clears the line for good; messages still pass.
  void Stop();

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Moving counts `bytes` more of a file not yet over (progress inside one
  // large file); FileOver counts one more file of `bytes` bytes as done, of
  // which `moved` were counted while it moved. Written does the same for a
  // file a batch holds, written but not yet committed.
  void Moving(std::uint64_t bytes);
  void FileOver(std::uint64_t bytes, std::uint64_t moved = 0) { Written(bytes, moved); }
  void Written(std::uint64_t bytes, std::uint64_t moved);
  // Committing says that a batch is being made durable (`begun`), or is no
  // longer.
  void Committing(bool begun);

  // Say writes `message` as Complain does, the line cleared first.
  void Say(const std::string& message);

 private:
  void Tick();
  void Draw();   // under the mutex
  void Clear();  // under the mutex

  std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  ProgressCounts counts_;
  std::size_t drawn_ = 0;  // the length of the line on the screen
  const std::chrono::steady_clock::time_point start_;
  std::thread ticker_;
};

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_PROGRESS_H_
