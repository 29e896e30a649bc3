// A second handle of an open source, which only the command asks for (its
// replacement in place holds the source it read): the same facts, no new
// look at the file.
#include "platform/files/readable_file.h"

namespace mirdcng::platform {

ReadableFile ReadableFile::Copied(std::intptr_t handle) const {
  ReadableFile copy;
  copy.handle_ = handle;
  copy.status_ = {};
  copy.writers_known_ = writers_known_;
  copy.size_ = size_;
  copy.identity_ = identity_;
  copy.stamp_ = stamp_;
  copy.state_ = state_;
  copy.facts_ = facts_;
  return copy;
}

}  // namespace mirdcng::platform
