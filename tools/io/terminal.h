// Whether a standard stream reaches a person rather than a file or a pipe.
#ifndef MIRDCNG_TOOLS_IO_TERMINAL_H_
#define MIRDCNG_TOOLS_IO_TERMINAL_H_

#include <cstddef>
#include <cstdio>

namespace mirdcng::tool {

// IsTerminal reports whether `stream` writes to a terminal: on Windows, a
// console (the NUL device, a character device as well, is none).
bool IsTerminal(std::FILE* stream);

// TerminalWidth is the number of columns of the terminal `stream` writes to,
// as it is now; 0 when it is none or cannot be asked.
std::size_t TerminalWidth(std::FILE* stream);

// WidenPipe lets the pipe that `stream` writes to, if it is one, hold a whole
// chunk of the command's output (1 MiB, the system's usual ceiling for an
// unprivileged process), so that a chunk goes out in one wake-up of its
// reader rather than sixteen; a pipe that stays as it was is no failure.
void WidenPipe(std::FILE* stream);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_TERMINAL_H_
