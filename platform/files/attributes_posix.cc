#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/attributes.h"

namespace mirdcng::platform::internal {
namespace {

// Read calls `get` (a list or a value, sized by a first call with no room)
// until what it gives fits, and returns it; false, with errno, when it fails.
template <typename Get>
bool Read(Get get, std::string& into) {
  for (int attempt = 0; attempt < 4; ++attempt) {  // it may grow in between
    const ssize_t size = get(nullptr, 0);
    if (size < 0) {
      return false;
    }
    into.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(into.data(), into.size());
    if (got >= 0) {
      into.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
  }
  return false;
}

bool ValueOf(int file, const char* name, std::string& value) {
  return Read(
      [&](char* room, std::size_t size) { return fgetxattr(file, name, room, size); },
      value);
}

}  // namespace

void CarryAttributes(int from, int to, std::vector<Uncarried>& uncarried) {
  std::string names;
  if (!Read([&](char* room, std::size_t size) { return flistxattr(from, room, size); },
            names)) {
    if (errno != ENOTSUP) {
      uncarried.push_back({"(the list of attributes)", errno});
    }
    return;
  }
  std::string value;
  std::string there;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!ValueOf(from, name, value)) {
      uncarried.push_back({name, errno});
    } else if (!(ValueOf(to, name, there) && there == value) &&
               fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      uncarried.push_back({name, errno});
    }
  }
}

}  // namespace mirdcng::platform::internal
