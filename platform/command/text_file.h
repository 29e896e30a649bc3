// A file that the command reads whole by its name, as a person gives it: a
// Bazel argument file (`mirdcng @FILE`), which may be a FIFO or a device as
// well as a regular file, read to its end.
#ifndef MIRDCNG_PLATFORM_COMMAND_TEXT_FILE_H_
#define MIRDCNG_PLATFORM_COMMAND_TEXT_FILE_H_

#include <optional>
#include <string>

namespace mirdcng::platform {

// ReadTextFile is every byte that `path` gives, as they are; nothing, with the
// system's error in `error`, when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> ReadTextFile(const char* path, int& error);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_TEXT_FILE_H_
