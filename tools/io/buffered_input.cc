/*
 * Wraps a readable file in a 64 KiB buffer so that lines and exact byte counts can be read in
 * turn. Line and Read share the window [begin_, end_) and status_. Once status_ is no longer done,
 * Fill stops refilling and every later Read returns that first failure.
 */
#include "tools/io/buffered_input.h"

#include <algorithm>
#include <utility>

namespace mirdcng::tool {
namespace {

// 1 << 16 is 65536 bytes.
constexpr std::size_t kBuffer = std::size_t{1} << 16;

}  // namespace

BufferedInput::BufferedInput(platform::ReadableFile source)
    : source_(std::move(source)), buffer_(kBuffer) {
  if (!source_) {
    status_ = source_.status();
  }
}

bool BufferedInput::Fill() {
  if (!status_.done()) {
    return false;
  }
  begin_ = 0;
  status_ = source_.Read(buffer_, end_);
  // A read of zero bytes returns false, whether it hit the end of the source or failed.
  return end_ != 0;
}

std::optional<std::string> BufferedInput::Line() {
  std::string line;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      // A final line without a line end is still returned. If nothing is left over, the result is
      // nullopt.
      return line.empty() ? std::nullopt : std::optional(std::move(line));
    }
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto to = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    const auto stop = std::find(from, to, std::uint8_t{'\n'});
    line.append(from, stop);
    begin_ = static_cast<std::size_t>(stop - buffer_.begin());
    if (stop != to) {
      ++begin_;  // the line end, left out
      return line;
    }
  }
}

Outcome BufferedInput::Read(std::span<std::uint8_t> into, std::size_t& got) {
  const std::size_t held = std::min(into.size(), end_ - begin_);
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), held, into.begin());
  begin_ += held;
  got = held;
  // The buffer alone satisfied the request: with 10 bytes held and 4 asked for, 4 are copied and
  // the source is not touched.
  if (held == into.size()) {
    return {};
  }
  if (status_.done()) {
    std::size_t rest = 0;
    // The buffer is empty here, so the remainder is read straight into the caller's span.
    status_ = source_.Read(into.subspan(held), rest);
    got += rest;
  }
  return status_;
}

}  // namespace mirdcng::tool
