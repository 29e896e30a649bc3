/*
 * Answers the identity and state questions on POSIX with stat and fstat, and hands the raw results
 * to the shared stat helpers for conversion.
 */
#include <sys/stat.h>

#include <cstdio>

#include "platform/command/file_identity.h"
#include "platform/files/stat_posix.h"

namespace mirdcng::platform {

std::optional<FileIdentity> IdentityOf(const char* path) {
  struct stat info {};
  // stat follows links, so the identity of a link is that of its target.
  if (stat(path, &info) != 0) {
    return std::nullopt;
  }
  return internal::IdentityFrom(info);
}

std::optional<FileState> StateOf(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return internal::StateFrom(info);
}

}  // namespace mirdcng::platform
