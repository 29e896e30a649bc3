#include "tools/many/exclusion.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace mirdcng::tool {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// MatchSet matches `c` against the set that begins at `pattern[at]` (just
// past its '['), and moves `at` past its closing ']'. False with `at`
// unchanged when the set is not closed: the '[' is then an ordinary
// character.
bool MatchSet(std::string_view pattern, std::size_t& at, char c, bool& matched) {
  std::size_t i = at;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) {
    ++i;
  }
  bool found = false;
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']');
       first = false) {
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) {
      low = pattern[++i];
    }
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      i += 2;
      high = pattern[i] == '\\' && i + 1 < pattern.size() ? pattern[++i] : pattern[i];
    }
    const auto u = static_cast<unsigned char>(c);
    found = found || (static_cast<unsigned char>(low) <= u &&
                      u <= static_cast<unsigned char>(high));
    ++i;
  }
  if (i >= pattern.size()) {
    return false;
  }
  at = i + 1;
  matched = found != negated;
  return true;
}

// MatchOne matches the one pattern element at `p` (not a star) against the
// character `c`, and leaves `next` past that element.
bool MatchOne(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
  next = p + 1;
  bool matched = false;
  if (pattern[p] == '?') {
    return true;
  }
  if (pattern[p] == '[' && MatchSet(pattern, next, c, matched)) {
    return matched;  // next is past the set
  }
  if (pattern[p] == '\\' && p + 1 < pattern.size()) {
    next = p + 2;
    return pattern[p + 1] == c;
  }
  return pattern[p] == c;
}

}  // namespace

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // One star is remembered at a time: on a mismatch the last star takes one
  // character more, which finds a match wherever there is one (linear in
  // practice, with no recursion).
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    std::size_t next = p;
    if (p < pattern.size() && MatchOne(pattern, p, text[t], next)) {
      p = next;
      ++t;
      continue;
    }
    if (star_p == std::string_view::npos) {
      return false;
    }
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::string_view WithoutDotSlash(std::string_view path) {
  while (path.size() > 2 && path.substr(0, 2) == "./") {
    path.remove_prefix(2);
  }
  return path;
}

bool IsVersionControl(std::string_view name) {
  static constexpr std::array<std::string_view, 21> kNames = {"CVS",
                                                              ".cvsignore",
                                                              "RCS",
                                                              "SCCS",
                                                              ".git",
                                                              ".gitignore",
                                                              ".gitattributes",
                                                              ".gitmodules",
                                                              ".arch-ids",
                                                              "{arch}",
                                                              "=RELEASE-ID",
                                                              "=meta-update",
                                                              "=update",
                                                              ".bzr",
                                                              ".bzrignore",
                                                              ".bzrtags",
                                                              ".hg",
                                                              ".hgignore",
                                                              ".hgtags",
                                                              "_darcs",
                                                              ".svn"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

namespace {

// AnyTail reports whether `matches` holds for `path` (less final separators)
// or for a tail of it that begins past a separator; `matches` is given each
// tail and the length of its first name.
template <typename Matches>
bool AnyTail(std::string_view path, Matches matches) {
  std::size_t last = path.size();
  while (last > 0 && IsSeparator(path[last - 1])) {
    --last;  // "cache/" names the folder cache
  }
  path = path.substr(0, last);
  for (std::size_t from = 0; from <= path.size();) {
    const std::string_view tail = path.substr(from);
    const std::size_t name_length = static_cast<std::size_t>(
        std::find_if(tail.begin(), tail.end(), IsSeparator) - tail.begin());
    if (matches(tail, name_length)) {
      return true;
    }
    if (name_length == tail.size()) {
      return false;
    }
    from += name_length + 1;
  }
  return false;
}

bool HasSeparator(std::string_view pattern) {
  return std::any_of(pattern.begin(), pattern.end(), IsSeparator);
}

}  // namespace

bool Exclusion::Excludes(std::string_view path, std::string_view whole) const {
  const bool below = AnyTail(path, [this](std::string_view tail, std::size_t name) {
    return (vcs && IsVersionControl(tail.substr(0, name))) ||
           std::any_of(
               patterns.begin(), patterns.end(),
               [tail](const std::string& pattern) { return GlobMatches(pattern, tail); });
  });
  return below || AnyTail(whole, [this](std::string_view tail, std::size_t) {
           return std::any_of(
               patterns.begin(), patterns.end(), [tail](const std::string& pattern) {
                 return HasSeparator(pattern) && GlobMatches(pattern, tail);
               });
         });
}

}  // namespace mirdcng::tool
