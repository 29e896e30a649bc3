// What a WritableFile does the same way on every system: moving its owner.
#include "platform/files/writable_file.h"

#include <utility>

namespace mirdcng::platform {

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      written_(std::exchange(other.written_, 0)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    static_cast<void>(Close());
    handle_ = std::exchange(other.handle_, -1);
    written_ = std::exchange(other.written_, 0);
  }
  return *this;
}

}  // namespace mirdcng::platform
