/*
 * Opens the files that cat, inspect, lists and tag files read, through the library's non-blocking
 * opens. Each open passes its result to Opened, which complains about a refusal and sets the
 * caller's exit status. OpenServedFile retries a non-regular name as a FIFO before judging it.
 */
#include "tools/io/input_files.h"

#include <utility>

#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"

namespace mirdcng::tool {
namespace {

// Opened is `file`, complained about when it did not open: `not_regular`
// says what a name that reaches something else is.
platform::ReadableFile Opened(platform::ReadableFile file, const std::string& path,
                              const char* not_regular, int& status) {
  status = kExitOk;
  if (file) {
    return file;
  }
  // Failing to open is kExitNoSource by default; the writer-check refusals found the file but
  // would not read it, so they fall back to kExitFailed.
  status = kExitNoSource;
  const Outcome& refused = file.status();
  switch (refused.cause) {
    case Cause::kSourceHeldForWriting:
      Complain(HeldForWriting(Quoted(path)));
      status = kExitFailed;
      break;
    case Cause::kSourceWritersUnasked:
      Complain(WritersUnasked(Quoted(path), refused.error));
      status = kExitFailed;
      break;
    case Cause::kSourceNotRegular:
      Complain("cannot open " + Quoted(path) + ": " + not_regular);
      break;
    case Cause::kSourceNoWriter:
      Complain("cannot open " + Quoted(path) +
               ": it is a FIFO that no process writes to");
      break;
    default:
      Complain("cannot open " + Quoted(path) + ": " + SystemReason(refused.error));
      break;
  }
  // The empty file is handed back so that the caller can test it, along with `status`.
  return file;
}

}  // namespace

platform::ReadableFile OpenRegularFile(const std::string& path, int& status,
                                       platform::WriterCheck* writers) {
  return Opened(platform::OpenDenyingWriters(path.c_str(), writers), path,
                "it is not a regular file", status);
}

platform::ReadableFile OpenServedFile(const std::string& path, int& status,
                                      platform::WriterCheck* writers) {
  platform::ReadableFile file = platform::OpenDenyingWriters(path.c_str(), writers);
  // Only a non-regular refusal is retried as a FIFO. OpenFifo's own refusals, such as a FIFO with
  // no writer or a device, then go to Opened with kNotServed.
  if (file.status().cause == Cause::kSourceNotRegular) {
    file = platform::OpenFifo(path.c_str());
  }
#if defined(_WIN32)
  constexpr const char* kNotServed = "it is not a regular file";
#else
  constexpr const char* kNotServed = "it is not a regular file or a pipe";
#endif
  return Opened(std::move(file), path, kNotServed, status);
}

}  // namespace mirdcng::tool
