// What the command's terminal does the same way on every system.
#include "platform/command/terminal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace mirdcng::platform {
namespace {

// Wider than any terminal: a larger COLUMNS is taken for a mistake.
constexpr std::size_t kMostColumns = 100000;

// ColumnsOf is the number of columns that `text` (COLUMNS' value) gives: a
// whole number from 1 up; 0 for anything else.
std::size_t ColumnsOf(const char* text) {
  const char* const end = text + std::strlen(text);
  std::size_t columns = 0;
  const auto [stop, error] = std::from_chars(text, end, columns);
  return error == std::errc() && stop == end && columns <= kMostColumns ? columns : 0;
}

}  // namespace

std::size_t TerminalWidth(StandardStream stream) {
  if (!IsTerminal(stream)) {
    return 0;
  }
  if (const std::size_t columns = internal::ReportedColumns(stream); columns != 0) {
    return columns;
  }
  const char* columns = std::getenv("COLUMNS");
  return columns != nullptr ? ColumnsOf(columns) : 0;
}

}  // namespace mirdcng::platform
