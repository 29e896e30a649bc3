// A file that the command reads whole by its name, as a person gives it: a
// Bazel argument file (`mirdcng @FILE`), which may be a FIFO or a device as
// well as a regular file, read to its end.
#ifndef MIRDCNG_PLATFORM_COMMAND_TEXT_FILE_H_
#define MIRDCNG_PLATFORM_COMMAND_TEXT_FILE_H_

#include <string>

#include "platform/outcome.h"

namespace mirdcng::platform {

// ReadTextFile puts into `text` every byte that `path` gives, as they are, or
// fails, `text` left empty, as kSourceCannotOpen or kSourceReadFailed with
// the system's reason.
[[nodiscard]] Outcome ReadTextFile(const char* path, std::string& text);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_TEXT_FILE_H_
