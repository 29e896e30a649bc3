// What a ReadableFile does the same way on every system: moving its owner,
// its refusals, and where its reading stands.
#include "platform/files/readable_file.h"

#include <algorithm>
#include <utility>

namespace mirdcng::platform {

ReadableFile::~ReadableFile() { Close(); }

// Members start at their defaults, so the Close inside the assignment finds kNoHandle and closes
// nothing.
ReadableFile::ReadableFile(ReadableFile&& other) noexcept { *this = std::move(other); }

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  // Without this check, a self-move would close its own handle before taking it.
  if (this != &other) {
    Close();
    // The moved-from file is left with no handle and kNotOpened, so its destructor closes nothing.
    handle_ = std::exchange(other.handle_, kNoHandle);
    status_ = std::exchange(other.status_, kNotOpened);
    writers_known_ = other.writers_known_;
    size_ = other.size_;
    place_ = other.place_;
    identity_ = other.identity_;
    stamp_ = other.stamp_;
    state_ = other.state_;
    facts_ = other.facts_;
    head_ = other.head_;
    // Zeroing the length means a moved-from file's FromHead never serves the stale bytes.
    head_length_ = std::exchange(other.head_length_, 0);
    put_back_ = std::exchange(other.put_back_, std::nullopt);
  }
  return *this;
}

ReadableFile ReadableFile::Refused(const Outcome& why) {
  ReadableFile refused;
  refused.status_ = why;
  return refused;
}

std::int64_t ReadableFile::Left() const {
  if (size_ < 0) {
    return -1;
  }
  // The place can pass the measured size through MoveTo: with a size of 100 and a place of 120,
  // Left is 0, not -20.
  return place_ <= static_cast<std::uint64_t>(size_)
             ? size_ - static_cast<std::int64_t>(place_)
             : 0;
}

Outcome ReadableFile::ReadInTurn(std::span<std::uint8_t> first,
                                 std::span<std::uint8_t> second, std::size_t& got) {
  const Outcome head = Read(first, got);
  // The second span is read only once the first is full: 10 of 16 bytes means the end came.
  if (got < first.size() || !head.done()) {
    return head;
  }
  std::size_t rest = 0;
  const Outcome tail = Read(second, rest);
  got += rest;
  return tail;
}

void ReadableFile::KeepHead(std::span<const std::uint8_t> read) {
  head_length_ = std::min(read.size(), head_.size());
  std::copy_n(read.begin(), head_length_, head_.begin());
}

bool ReadableFile::FromHead(std::uint64_t at, std::span<std::uint8_t> into,
                            std::size_t& got) const {
  // With 32 bytes kept, at 20 and 16 asked reaches 36, so the read goes to the system.
  if (into.empty() || at + into.size() > head_length_) {
    return false;
  }
  std::copy_n(head_.begin() + static_cast<std::ptrdiff_t>(at), into.size(), into.begin());
  got = into.size();
  return true;
}

bool ReadableFile::MoveTo(std::uint64_t at) {
  if (!AtPlaces()) {
    return false;
  }
  place_ = at;
  return true;
}

}  // namespace mirdcng::platform
