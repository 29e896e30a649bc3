#include <sys/stat.h>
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

}  // namespace

bool ValueOf(int file, const char* name, std::string& value) {
  return Read(
      [&](char* room, std::size_t size) { return fgetxattr(file, name, room, size); },
      value);
}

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

namespace mirdcng::platform {
namespace {

// An access ACL's encoding: a version, then entries of a tag, the
// permissions and an id, little-endian.
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
enum AclTag : unsigned { kUserObj = 0x01, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20 };

unsigned LittleEndian16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

}  // namespace

unsigned Access::Mode() const {
  if (acl.size() < kAclHeader) {
    return mode & 0777;
  }
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mask = 7;
  unsigned other = 0;
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    const unsigned tag = LittleEndian16(acl, at);
    const unsigned permissions = LittleEndian16(acl, at + 2) & 7;
    switch (tag) {
      case kUserObj:
        owner = permissions;
        break;
      case kGroupObj:
        group = permissions;
        break;
      case kMask:
        mask = permissions;
        break;
      case kOther:
        other = permissions;
        break;
      default:  // named users and groups: no class of the bits
        break;
    }
  }
  return (mode & 0777) & ((owner << 6) | ((group & mask) << 3) | other);
}

Access AccessOf(std::intptr_t handle) {
  const auto descriptor = static_cast<int>(handle);
  Access access;
  struct stat info {};
  if (fstat(descriptor, &info) == 0) {
    access.mode = static_cast<unsigned>(info.st_mode & 0777);
  }
  std::string value;
  if (internal::ValueOf(descriptor, kAccessAcl, value)) {
    access.acl = std::move(value);
  }
  return access;
}

}  // namespace mirdcng::platform
