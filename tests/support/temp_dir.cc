/*
 * Provides the helpers the suites share: byte builders, a descriptor count, and TempDir, which
 * makes a uniquely named folder under the system's temporary directory and removes it with its
 * contents on destruction. Each file method resolves names through Path, and List walks the folder
 * to give sorted relative paths for comparing before and after.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mirdcng::testing {

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes PatternBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  // This is a linear congruential generator that keeps each state's top byte, whose bits vary
  // most; the same seed always gives the same bytes.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::size_t OpenDescriptors() {
  // Each entry is one open descriptor, counting the one the iterator itself holds open.
  const std::filesystem::directory_iterator fds("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  // The clock stamp and a process-wide counter together keep apart two folders made in the same
  // tick.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  root_ = std::filesystem::temp_directory_path() /
          ("mirdcng-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(root_);
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::Path(std::string_view name) const {
  return (root_ / std::filesystem::path(name)).string();
}

void TempDir::Write(std::string_view name, const Bytes& content) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("cannot write test file " + Path(name));
  }
}

void TempDir::Write(std::string_view name, std::string_view content) const {
  Write(name, BytesOf(content));
}

std::optional<Bytes> TempDir::Read(std::string_view name) const {
  std::ifstream in(Path(name), std::ios::binary | std::ios::ate);
  if (!in) {
    return std::nullopt;
  }
  // One read of the size measured (a byte at a time is slow in the
  // sanitizers' builds), then whatever followed it.
  Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()),
          static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after being measured gives fewer bytes; clear drops the end-of-file and
  // fail bits so that bytes appended since are still read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  in.clear();
  bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return bytes;
}

bool TempDir::Exists(std::string_view name) const {
  return std::filesystem::exists(Path(name));
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    names.push_back(entry.path().lexically_relative(root_).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mirdcng::testing
