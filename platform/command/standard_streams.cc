// What the command's standard streams do the same way on every system.
#include "platform/command/standard_streams.h"

#include <cerrno>
#include <cstdio>

namespace mirdcng::platform {
namespace {

// Unwritable is the failure of a call of the C library's streams, with the
// errno it left (which it may not have set: errno is cleared before).
Outcome Unwritable() { return SystemFailure(Cause::kDestinationUnwritable, errno); }

}  // namespace

Outcome WriteStream(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return {};  // nothing to write, and a stream that fails has not been asked to
  }
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fflush(out) != 0) {
    return Unwritable();
  }
  return {};
}

Outcome WriteStandardOutput(std::span<const std::uint8_t> bytes) {
  errno = 0;
  if (!bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    return Unwritable();
  }
  return {};
}

Outcome WriteStandardOutput(std::string_view text) {
  return WriteStandardOutput(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Outcome FlushStandardOutput() {
  errno = 0;
  return std::fflush(stdout) == 0 ? Outcome{} : Unwritable();
}

Outcome StandardOutputLost() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    return {Cause::kDestinationUnwritable, errno};  // no fallback: 0 says none known
  }
  return {};
}

bool StandardOutputFailing() { return std::ferror(stdout) != 0; }

void WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

namespace internal {

std::FILE* CStreamOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return stdin;
    case StandardStream::kOutput:
      return stdout;
    case StandardStream::kError:
      break;
  }
  return stderr;
}

}  // namespace internal
}  // namespace mirdcng::platform
