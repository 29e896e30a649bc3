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

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_TERMINAL_H_
