// What a ReadableFile does the same way on every system: moving its owner,
// its refusals, and where its reading stands.
#include "platform/files/readable_file.h"

#include <cerrno>
#include <utility>

namespace mirdcng::platform {

ReadableFile::~ReadableFile() { Close(); }

ReadableFile::ReadableFile(ReadableFile&& other) noexcept { *this = std::move(other); }

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    refusal_ = std::exchange(other.refusal_, Refusal::kFailed);
    error_ = other.error_;
    writers_known_ = other.writers_known_;
    size_ = other.size_;
    place_ = other.place_;
    identity_ = other.identity_;
    stamp_ = other.stamp_;
    state_ = other.state_;
    put_back_ = std::exchange(other.put_back_, std::nullopt);
  }
  return *this;
}

ReadableFile ReadableFile::Refused(Refusal refusal, int error) {
  ReadableFile refused;
  refused.refusal_ = refusal;
  refused.error_ = refusal == Refusal::kFailed && error == 0 ? EIO : error;
  return refused;
}

void ReadableFile::RefuseHeldForWriting() {
  Close();
  refusal_ = Refusal::kHeldForWriting;
}

std::int64_t ReadableFile::Left() const {
  if (size_ < 0) {
    return -1;
  }
  return place_ <= static_cast<std::uint64_t>(size_)
             ? size_ - static_cast<std::int64_t>(place_)
             : 0;
}

IoResult ReadableFile::ReadInTurn(std::span<std::uint8_t> first,
                                  std::span<std::uint8_t> second) {
  const IoResult head = Read(first);
  if (head.count < first.size() || head.error != 0) {
    return head;
  }
  IoResult rest = Read(second);
  rest.count += head.count;
  return rest;
}

bool ReadableFile::MoveTo(std::uint64_t at) {
  if (!AtPlaces()) {
    return false;
  }
  place_ = at;
  return true;
}

}  // namespace mirdcng::platform
