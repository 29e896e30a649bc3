#include "tools/many/name_list.h"

#include <cerrno>
#include <cstdio>

#include "tools/io/input_files.h"
#include "tools/io/messages.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace mirdcng::tool {

std::vector<std::string> SplitNames(std::string_view text, bool null) {
  const char end = null ? '\0' : '\n';
  std::vector<std::string> names;
#if defined(_WIN32)
  // A list saved by a Windows editor: a byte-order mark first, CR LF line ends.
  if (!null && text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
#endif
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    std::string_view name = text.substr(0, at);
#if defined(_WIN32)
    if (!null && name.ends_with('\r')) {
      name.remove_suffix(1);  // no Windows name ends in a control character
    }
#endif
    if (!name.empty()) {
      names.emplace_back(name);
    }
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
  }
  return names;
}

std::optional<std::vector<std::string>> ReadNameList(const std::string& from, bool null,
                                                     int& status) {
  status = kExitNoSource;
  lib::File owned;
  std::FILE* stream = stdin;
  if (from != "-") {
    owned = OpenServedFile(from, status);  // says why when it refuses
    if (!owned) {
      return std::nullopt;
    }
    stream = owned.get();
  } else {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  }
  std::string text;
  char chunk[1 << 14];
  errno = 0;
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) {
    text.append(chunk, got);
  }
  if (std::ferror(stream) != 0) {
    Complain("cannot read the list " +
             (from == "-" ? std::string("from standard input") : Quoted(from)) + ": " +
             SystemReason(LastError()));
    return std::nullopt;
  }
  if (!null && text.find('\0') != std::string::npos) {
    // Names ended by NUL bytes, read as lines, would run together.
    Complain("the list " +
             (from == "-" ? std::string("from standard input") : Quoted(from)) +
             " holds a NUL byte; give --null if its names end in NUL bytes");
    status = kExitUsage;
    return std::nullopt;
  }
  status = kExitOk;
  return SplitNames(text, null);
}

}  // namespace mirdcng::tool
