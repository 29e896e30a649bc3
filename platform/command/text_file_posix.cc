#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command/text_file.h"

namespace mirdcng::platform {

std::optional<std::string> ReadTextFile(const char* path, int& error) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char chunk[1 << 14];
  ssize_t got = 0;
  while ((got = read(descriptor, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno != EINTR) {
      break;
    }
    text.append(chunk, got < 0 ? 0 : static_cast<std::size_t>(got));
  }
  error = got < 0 ? errno : 0;
  close(descriptor);
  return got < 0 ? std::nullopt : std::optional<std::string>(std::move(text));
}

}  // namespace mirdcng::platform
