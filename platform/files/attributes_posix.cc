#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/attributes.h"

namespace mirdcng::platform::internal {
namespace {

// Most lists and values fit in this much: read at once, unmeasured.
constexpr std::size_t kFirstRoom = 256;

// Read calls `get` (a list or a value; with no room, it says its size) until
// what it gives fits, and returns it; false, with errno, when it fails.
template <typename Get>
bool Read(Get get, std::string& into) {
  into.resize(kFirstRoom);
  ssize_t got = get(into.data(), into.size());
  for (int attempt = 0; got < 0 && errno == ERANGE && attempt < 4; ++attempt) {
    const ssize_t size = get(nullptr, 0);  // it may grow in between
    if (size <= 0) {
      got = size;
      break;
    }
    into.resize(static_cast<std::size_t>(size));
    got = get(into.data(), into.size());
  }
  if (got < 0) {
    return false;
  }
  into.resize(static_cast<std::size_t>(got));
  return true;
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
      uncarried.push_back(
          {Uncarried::What::kAttribute, "(the list of attributes)", errno});
    }
    return;
  }
  std::string value;
  std::string there;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!ValueOf(from, name, value)) {
      uncarried.push_back({Uncarried::What::kAttribute, name, errno});
    } else if (!(ValueOf(to, name, there) && there == value) &&
               fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
      uncarried.push_back({Uncarried::What::kAttribute, name, errno});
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
enum AclTag : unsigned {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20
};

unsigned LittleEndian16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
}

// Classes is what an ACL gives each class of the bits, and the permissions
// its named users, and its named users and groups, lack within the mask.
struct Classes {
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mask = 7;
  unsigned other = 0;
  unsigned users_lack = 0;
  unsigned named_lack = 0;
};

Classes ClassesOf(const std::string& acl) {
  Classes classes;
  unsigned users = 7;
  unsigned named = 7;
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    const unsigned permissions = LittleEndian16(acl, at + 2) & 7;
    switch (LittleEndian16(acl, at)) {
      case kUserObj:
        classes.owner = permissions;
        break;
      case kUser:
        users &= permissions;
        named &= permissions;
        break;
      case kGroupObj:
        classes.group = permissions;
        break;
      case kGroup:
        named &= permissions;
        break;
      case kMask:
        classes.mask = permissions;
        break;
      case kOther:
        classes.other = permissions;
        break;
      default:
        break;
    }
  }
  classes.users_lack = ~(users & classes.mask) & 7;
  classes.named_lack = ~(named & classes.mask) & 7;
  return classes;
}

}  // namespace

unsigned Access::Mode() const {
  if (acl.size() < kAclHeader) {
    return mode & 0777;
  }
  const Classes classes = ClassesOf(acl);
  return (mode & 0777) &
         ((classes.owner << 6) | ((classes.group & classes.mask) << 3) | classes.other);
}

unsigned Access::ResultMode(bool group_kept, bool acl_kept) const {
  const unsigned bits = Mode();
  unsigned to_group = (bits >> 3) & 7;
  unsigned to_other = bits & 7;
  if (!acl_kept && acl.size() >= kAclHeader) {
    // Named users fall into the result's group or others; named groups'
    // members into others.
    const Classes classes = ClassesOf(acl);
    to_group &= ~classes.users_lack;
    to_other &= ~classes.named_lack;
  }
  if (!group_kept) {
    to_group &= to_other;  // its members read the source as others did, at most
  }
  return (bits & 0700) | (to_group << 3) | to_other;
}

std::string Access::ResultAcl(bool group_kept) const {
  std::string result = acl;
  if (group_kept || acl.size() < kAclHeader) {
    return result;
  }
  const unsigned other = ClassesOf(acl).other;
  for (std::size_t at = kAclHeader; at + kAclEntry <= result.size(); at += kAclEntry) {
    if (LittleEndian16(result, at) == kGroupObj) {
      result[at + 2] = static_cast<char>(LittleEndian16(result, at + 2) & other);
      result[at + 3] = 0;
    }
  }
  return result;
}

Access AccessOf(std::intptr_t handle) {
  const auto descriptor = static_cast<int>(handle);
  struct stat info {};
  if (fstat(descriptor, &info) != 0) {
    return internal::AccessFrom(descriptor, Access{}.mode, Access{}.group);
  }
  return internal::AccessFrom(descriptor, static_cast<unsigned>(info.st_mode & 0777),
                              static_cast<std::uint32_t>(info.st_gid));
}

namespace internal {

Access AccessFrom(int file, unsigned mode, std::uint32_t group) {
  Access access{mode, group, {}};
  std::string value;
  if (ValueOf(file, kAccessAcl, value)) {
    access.acl = std::move(value);
  }
  return access;
}

}  // namespace internal

}  // namespace mirdcng::platform
