#include "tools/many/progress.h"

#include <cstdio>
#include <vector>

#include "tools/io/messages.h"
#include "tools/io/terminal.h"

namespace mirdcng::tool {
namespace {

// A single file this large has a line of its own by default.
constexpr std::uint64_t kLargeFile = std::uint64_t{256} << 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Bytes writes a size the way people read it: "812.0 MiB".
std::string Bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  for (; value >= 1024 && unit + 1 < std::size(kUnits); ++unit) {
    value /= 1024;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value,
                kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// Fitted joins `fields` with commas as far as they fit whole in fewer
// columns than `width` (0: any): a line that reached the last column would
// wrap, and \r would then redraw only the part below; a field cut in the
// middle would read as another number. Only a first field wider than the
// terminal is cut.
std::string Fitted(const std::vector<std::string>& fields, std::size_t width) {
  const std::size_t most = width > 1 ? width - 1 : std::string::npos;
  std::string line = fields.front().substr(0, most);
  for (std::size_t at = 1; at < fields.size(); ++at) {
    if (line.size() + 2 + fields[at].size() > most) {
      break;
    }
    line += ", " + fields[at];
  }
  return line;
}

}  // namespace

bool ShowsProgress(ProgressChoice choice, std::size_t files, std::uint64_t bytes) {
  if (choice != ProgressChoice::kAuto) {
    return choice == ProgressChoice::kShown;
  }
  return IsTerminal(stderr) && (files > 1 || bytes >= kLargeFile);
}

Progress::Progress(bool shown, std::size_t files, std::uint64_t bytes)
    : files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {
  if (shown) {
    ticker_ = std::thread([this] { Tick(); });
  }
}

void Progress::Stop() {
  if (ticker_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_signal_.notify_all();
    ticker_.join();
  }
}

void Progress::Moving(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  bytes_moving_ += bytes;
}

void Progress::FileOver(std::uint64_t bytes, std::uint64_t moved) {
  Written(bytes, moved);
  const std::lock_guard<std::mutex> lock(mutex_);
  ++files_done_;
}

void Progress::Written(std::uint64_t bytes, std::uint64_t moved) {
  const std::lock_guard<std::mutex> lock(mutex_);
  bytes_done_ += bytes;
  bytes_moving_ -= std::min(bytes_moving_, moved);
}

void Progress::Say(const std::string& message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Clear();
  Complain(message);
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  do {
    Draw();
  } while (!stop_signal_.wait_for(lock, kRedrawEvery, [this] { return stopping_; }));
  Clear();
}

void Progress::Draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // What moved of a file counts its output, a container's header more or
  // less than its source: never more than the whole.
  const std::uint64_t done = std::min(bytes_, bytes_done_ + bytes_moving_);
  std::vector<std::string> fields = {
      "mirdcng: " + std::to_string(files_done_) + "/" + std::to_string(files_) + " files",
      Bytes(done) + " of " + Bytes(bytes_)};
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    fields.push_back(Bytes(static_cast<std::uint64_t>(rate)) + "/s");
    fields.push_back(Duration(static_cast<double>(bytes_ - done) / rate) + " left");
  } else {
    fields.push_back(Duration(seconds));
  }
  std::string line = Fitted(fields, TerminalWidth(stderr));
  const std::size_t length = line.size();
  if (length < drawn_) {
    line.append(drawn_ - length, ' ');  // over what is left of a longer line
  }
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  drawn_ = length;
}

void Progress::Clear() {
  if (drawn_ != 0) {
    std::fprintf(stderr, "\r%s\r", std::string(drawn_, ' ').c_str());
    std::fflush(stderr);
    drawn_ = 0;
  }
}

}  // namespace mirdcng::tool
