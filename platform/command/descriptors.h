// The command's standard descriptors: taken at its start, so that none of the
// files it opens takes their numbers; and pointed elsewhere for a while, as
// Bazel's persistent worker does to catch what each request's command says
// and to keep its own standard input and output for Bazel's messages.
#ifndef MIRDCNG_PLATFORM_COMMAND_DESCRIPTORS_H_
#define MIRDCNG_PLATFORM_COMMAND_DESCRIPTORS_H_

#include <cstddef>

#include "platform/command/standard_streams.h"
#include "platform/files/writable_file.h"
#include "platform/outcome.h"

namespace mirdcng::platform {

// TakeStandardDescriptors opens each of standard input, output and error
// that is closed on the null device, so that no file the command opens takes
// its number, and no message meant for standard error lands in a file being
// written. Each is opened the other way round (standard input for writing,
// the others for reading), so that using one fails as it failed closed: data
// asked for on a closed standard output is still reported lost. False when
// one cannot be had.
[[nodiscard]] bool TakeStandardDescriptors();

// DuplicateStandardOutput makes `copy` a file that writes where standard
// output writes now, over a handle of its own, which stays so while standard
// output is pointed elsewhere; it is none, the call failing as
// kDestinationUnwritable with the system's reason, when it cannot be had.
[[nodiscard]] Outcome DuplicateStandardOutput(WritableFile& copy);

// ReserveDescriptors grows the process's table of descriptors to hold
// `count` at once, best effort (no more than its limit allows). Called while
// the process has one thread: a table that grows once threads share it waits
// for the system's readers of the old one each time. Windows: nothing.
void ReserveDescriptors(std::size_t count);

// InputFromNullDevice points standard input at the null device for good, or
// fails as kSourceCannotOpen with the system's reason.
[[nodiscard]] Outcome InputFromNullDevice();

// Redirection points standard output or error (`stream`) at the file `to`
// while it lives, and back at what it was after; the stream is flushed
// before each move, and a write that failed meanwhile is forgotten once it
// is back (it failed in the other file).
class Redirection {
 public:
  Redirection(StandardStream stream, const WritableFile& to);
  ~Redirection();
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  // kDone while it holds; else kDestinationUnwritable with the system's
  // reason, and nothing was moved.
  const Outcome& status() const { return status_; }

 private:
  StandardStream stream_;
  int saved_ = -1;  // a descriptor of what `stream` was
  Outcome status_;
};

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_DESCRIPTORS_H_
