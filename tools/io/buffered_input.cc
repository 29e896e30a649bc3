#include "tools/io/buffered_input.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace mirdcng::tool {
namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 16;

}  // namespace

BufferedInput::BufferedInput(platform::ReadableFile source)
    : source_(std::move(source)), buffer_(kBuffer) {
  if (!source_) {
    error_ = source_.error() != 0 ? source_.error() : EBADF;
  }
}

bool BufferedInput::Fill() {
  if (error_ != 0) {
    return false;
  }
  const platform::IoResult got = source_.Read(buffer_);
  error_ = got.error;
  begin_ = 0;
  end_ = got.count;
  return end_ != 0;
}

std::optional<std::string> BufferedInput::Line() {
  std::string line;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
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

platform::IoResult BufferedInput::Read(std::span<std::uint8_t> into) {
  const std::size_t held = std::min(into.size(), end_ - begin_);
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), held, into.begin());
  begin_ += held;
  platform::IoResult result{held, 0};
  if (held < into.size()) {
    if (error_ == 0) {
      const platform::IoResult rest = source_.Read(into.subspan(held));
      result.count += rest.count;
      error_ = rest.error;
    }
    result.error = error_;
  }
  return result;
}

}  // namespace mirdcng::tool
