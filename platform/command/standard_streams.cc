// What the command's standard streams do the same way on every system.
#include "platform/command/standard_streams.h"

#include <cerrno>
#include <cstdio>

namespace mirdcng::platform {
namespace {

// ErrnoOr is the errno a failed call of the C library's streams left, EIO
// where it left none.
int ErrnoOr() { return errno != 0 ? errno : EIO; }

}  // namespace

IoResult WriteStream(std::FILE* out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return {};  // nothing to write, and a stream that fails has not been asked to
  }
  errno = 0;
  IoResult result{std::fwrite(bytes.data(), 1, bytes.size(), out), 0};
  if (result.count != bytes.size() || std::fflush(out) != 0) {
    result.error = ErrnoOr();
  }
  return result;
}

int WriteStandardOutput(std::span<const std::uint8_t> bytes) {
  errno = 0;
  return bytes.empty() ||
                 std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()
             ? 0
             : ErrnoOr();
}

int WriteStandardOutput(std::string_view text) {
  return WriteStandardOutput(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

int FlushStandardOutput() {
  errno = 0;
  return std::fflush(stdout) == 0 ? 0 : ErrnoOr();
}

bool StandardOutputLost(int& error) {
  errno = 0;
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  error = lost ? errno : 0;
  return lost;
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
