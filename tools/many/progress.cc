#include "tools/many/progress.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/command/standard_streams.h"
#include "platform/command/terminal.h"
#include "tools/io/messages.h"

namespace mirdcng::tool {
namespace {

// A single file this large has a line of its own by default.
constexpr std::uint64_t kLargeFile = std::uint64_t{256} << 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr const char* kName = "mirdcng: ";

// Bytes writes a size the way people read it: "812.0 MiB".
std::string Bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  for (; value >= 1024 && unit + 1 < std::size(kUnits); ++unit) {
    value /= 1024;
  }
  char text[32];
  const std::to_chars_result written = std::to_chars(
      text, text + sizeof text, value, std::chars_format::fixed, unit == 0 ? 0 : 1);
  return std::string(text, written.ptr) + " " + kUnits[unit];
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  const long long rest = whole % 60;
  return std::to_string(whole / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

// A field of the line: its text, and how telling it is (0 most, to
// kLeastTelling).
constexpr int kLeastTelling = 4;
struct Field {
  std::string text;
  int rank;
};

// FieldsOf is the line's fields in the order they are shown.
std::vector<Field> FieldsOf(const ProgressCounts& counts, double seconds) {
  // What moved of a file counts its output, a container's header more or
  // less than its source: never more than the whole.
  const std::uint64_t done =
      std::min(counts.bytes, counts.bytes_done + counts.bytes_moving);
  // The files of a job of one move only at its end; its bytes move all along.
  const bool one = counts.files == 1;
  std::vector<Field> fields = {
      {std::to_string(counts.files_done) + "/" + std::to_string(counts.files) + " files",
       one ? 2 : 0},
      {Bytes(done) + " of " + Bytes(counts.bytes), one ? 0 : 2}};
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    fields.push_back({Bytes(static_cast<std::uint64_t>(rate)) + "/s", kLeastTelling});
    fields.push_back(
        {Duration(static_cast<double>(counts.bytes - done) / rate) + " left", 3});
  } else {
    fields.push_back({Duration(seconds), 3});
  }
  if (counts.committing > 0) {
    fields.push_back({"making files durable", 1});
  }
  return fields;
}

// Joined is the fields that `kept` marks, with commas.
std::string Joined(const std::vector<Field>& fields, const std::vector<bool>& kept) {
  std::string line;
  for (std::size_t at = 0; at < fields.size(); ++at) {
    if (kept[at]) {
      line += (line.empty() ? "" : ", ") + fields[at].text;
    }
  }
  return line;
}

// Top is the place of the most telling of `fields`.
std::size_t Top(const std::vector<Field>& fields) {
  return static_cast<std::size_t>(
      std::min_element(fields.begin(), fields.end(),
                       [](const Field& a, const Field& b) { return a.rank < b.rank; }) -
      fields.begin());
}

// Fitted is `name` and the fields that fit after it in `most` columns, the
// most telling first, each whole; empty when the most telling does not.
std::string Fitted(const std::vector<Field>& fields, const std::string& name,
                   std::size_t most) {
  std::vector<bool> kept(fields.size(), false);
  for (int rank = 0; rank <= kLeastTelling; ++rank) {
    for (std::size_t at = 0; at < fields.size(); ++at) {
      if (fields[at].rank == rank) {
        kept[at] = true;
        kept[at] = name.size() + Joined(fields, kept).size() <= most;
      }
    }
  }
  return kept[Top(fields)] ? name + Joined(fields, kept) : "";
}

}  // namespace

void ProgressCounts::Written(std::uint64_t size, std::uint64_t moved) {
  ++files_done;
  bytes_done += size;
  bytes_moving -= std::min(bytes_moving, moved);
}

std::string ProgressLine(const ProgressCounts& counts, double seconds,
                         std::size_t width) {
  const std::vector<Field> fields = FieldsOf(counts, seconds);
  // A line that reached the last column would wrap, and \r would then redraw
  // only the part below.
  const std::size_t most = width > 1 ? width - 1 : std::string::npos;
  for (const std::string name : {kName, ""}) {
    if (std::string line = Fitted(fields, name, most); !line.empty()) {
      return line;
    }
  }
  // The most telling field alone is wider than the terminal.
  return fields[Top(fields)].text.substr(0, most);
}

bool ShowsProgress(ProgressChoice choice, std::size_t files, std::uint64_t bytes) {
  if (choice != ProgressChoice::kAuto) {
    return choice == ProgressChoice::kShown;
  }
  return platform::IsTerminal(platform::StandardStream::kError) &&
         (files > 1 || bytes >= kLargeFile);
}

Progress::Progress(bool shown, std::size_t files, std::uint64_t bytes)
    : start_(std::chrono::steady_clock::now()) {
  counts_.files = files;
  counts_.bytes = bytes;
  if (shown) {
    ticker_ = std::thread{[this] { Tick(); }};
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
  counts_.Moving(bytes);
}

void Progress::Written(std::uint64_t bytes, std::uint64_t moved) {
  const std::lock_guard<std::mutex> lock(mutex_);
  counts_.Written(bytes, moved);
}

void Progress::Committing(bool begun) {
  const std::lock_guard<std::mutex> lock(mutex_);
  counts_.committing = begun ? counts_.committing + 1 : counts_.committing - 1;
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
  std::string line = ProgressLine(
      counts_, seconds, platform::TerminalWidth(platform::StandardStream::kError));
  const std::size_t length = line.size();
  if (length < drawn_) {
    line.append(drawn_ - length, ' ');  // over what is left of a longer line
  }
  platform::WriteStandardError("\r" + line);
  drawn_ = length;
}

void Progress::Clear() {
  if (drawn_ != 0) {
    platform::WriteStandardError("\r" + std::string(drawn_, ' ') + "\r");
    drawn_ = 0;
  }
}

}  // namespace mirdcng::tool
