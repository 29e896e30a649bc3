// Whether a standard stream of the command reaches a person rather than a
// file or a pipe, how wide their terminal is, and the size of the pipe that
// its output goes into.
#ifndef MIRDCNG_PLATFORM_COMMAND_TERMINAL_H_
#define MIRDCNG_PLATFORM_COMMAND_TERMINAL_H_

#include <cstddef>

#include "platform/command/standard_streams.h"

namespace mirdcng::platform {

// IsTerminal reports whether `stream` is a terminal: on Windows, a console
// (the NUL device, a character device as well, is none).
[[nodiscard]] bool IsTerminal(StandardStream stream);

// TerminalWidth is the number of columns of the terminal `stream` is, as it
// is now: the system's, or where the system reports none (a terminal that a
// program such as script(1) opens is 0 by 0 until told) those of COLUMNS.
// 0 when it is no terminal, or neither says.
[[nodiscard]] std::size_t TerminalWidth(StandardStream stream);

// WidenPipe lets the pipe that `stream` writes to, if it is one, hold a whole
// chunk of the command's output (1 MiB, the system's usual ceiling for an
// unprivileged process), so that a chunk goes out in one wake-up of its
// reader rather than sixteen; a pipe that stays as it was is no failure.
void WidenPipe(StandardStream stream);

namespace internal {

// ReportedColumns is what the system says of the width of the terminal
// `stream` is; 0 when it says nothing.
[[nodiscard]] std::size_t ReportedColumns(StandardStream stream);

}  // namespace internal
}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_TERMINAL_H_
