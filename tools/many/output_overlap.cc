#include "tools/many/output_overlap.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {
namespace {

namespace fs = std::filesystem;

// Resolved is `path` made absolute, with its links resolved as far as it
// exists and "." and ".." taken out of the rest, with no separator at its
// end: what it will name once made.
std::optional<fs::path> Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) {
    return std::nullopt;
  }
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved.has_relative_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

// WithinByIdentity says whether the folder `dir`, or the part of it that
// exists, is the folder `walked` or lies below it, by the identities of the
// folders on its way up: a second name for a walked folder (a bind mount, a
// link) is met as the folder itself.
bool WithinByIdentity(const fs::path& dir, const platform::FileIdentity& walked) {
  std::error_code error;
  fs::path at = fs::absolute(dir, error).lexically_normal();
  std::optional<platform::FileIdentity> here = platform::IdentityOf(TextOf(at).c_str());
  while (!here && at.has_relative_path()) {
    at = at.parent_path();
    here = platform::IdentityOf(TextOf(at).c_str());
  }
  // Up by "..", which the system takes from the folder itself, not its name.
  constexpr int kMostLevels = 4096;
  for (int level = 0; here && level < kMostLevels; ++level) {
    if (*here == walked) {
      return true;
    }
    at /= "..";
    const std::optional<platform::FileIdentity> above =
        platform::IdentityOf(TextOf(at).c_str());
    if (above == here) {
      break;  // the root
    }
    here = above;
  }
  return false;
}

}  // namespace

std::string OutputOverlap(const std::string& dir, const std::vector<std::string>& paths) {
  std::error_code error;
  const std::optional<fs::path> resolved = Resolved(PathOf(dir));
  if (!resolved) {
    return "";  // what cannot be resolved is made, or refused, when written
  }
  const fs::path& out = *resolved;
  const std::optional<platform::FileIdentity> out_identity =
      platform::IdentityOf(dir.c_str());
  for (const std::string& path : paths) {
    if (path == "-" || !fs::is_directory(SystemPathOf(path), error)) {
      continue;
    }
    const std::optional<fs::path> resolved_path = Resolved(PathOf(path));
    if (!resolved_path) {
      continue;
    }
    const fs::path& walked = *resolved_path;
    if (out == walked ||
        (out_identity && out_identity == platform::IdentityOf(path.c_str()))) {
      return "-o " + Quoted(dir) + " is the folder " + Quoted(path) +
             " given, whose files it would replace; give -i to work in place";
    }
    const auto [ends, inside] =
        std::mismatch(walked.begin(), walked.end(), out.begin(), out.end());
    const std::optional<platform::FileIdentity> walked_identity =
        platform::IdentityOf(path.c_str());
    if (ends == walked.end() ||
        (walked_identity && WithinByIdentity(PathOf(dir), *walked_identity))) {
      return "-o " + Quoted(dir) + " lies inside " + Quoted(path) +
             ", which is walked; name a folder outside it";
    }
  }
  return "";
}

}  // namespace mirdcng::tool
