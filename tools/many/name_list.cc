/*
 * SplitNames cuts a list's text at each NUL byte or line feed and drops empty names. ReadNameList
 * opens the list, reads it whole into memory a 16 KiB chunk at a time, refuses a NUL byte in a
 * list read as lines, and only then splits it.
 */
#include "tools/many/name_list.h"

#include <cstdint>

#include "tools/io/input_files.h"
#include "tools/io/messages.h"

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
    // With no end left, at is npos and substr takes the rest, so a last name that lacks its line
    // feed is kept.
    const std::size_t at = text.find(end);
    std::string_view name = text.substr(0, at);
#if defined(_WIN32)
    if (!null && name.ends_with('\r')) {
      name.remove_suffix(1);  // no Windows name ends in a control character
    }
#endif
    // Ends in a row make empty names, so "a\n\nb" gives just a and b.
    if (!name.empty()) {
      names.emplace_back(name);
    }
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
  }
  return names;
}

std::optional<std::vector<std::string>> ReadNameList(const std::string& from, bool null,
                                                     int& status) {
  const std::string named =
      from == "-" ? std::string("from standard input") : Quoted(from);
  platform::ReadableFile list =
      from == "-" ? platform::StandardInput() : OpenServedFile(from, status);  // says why
  if (!list) {
    // Opening a named file already said why it failed; only standard input needs its message here.
    if (from == "-") {
      Complain("cannot read the list " + named + ": " +
               SystemReason(list.status().error));
      status = kExitNoSource;
    }
    return std::nullopt;
  }
  std::string text;
  std::uint8_t chunk[1 << 14];
  for (;;) {
    std::size_t got = 0;
    const Outcome read = list.Read(chunk, got);
    text.append(reinterpret_cast<const char*>(chunk), got);
    if (!read.done()) {
      Complain("cannot read the list " + named + ": " + SystemReason(read.error));
      status = kExitNoSource;
      return std::nullopt;
    }
    // A short read is taken as the end, so a list that fills whole chunks exactly ends on a
    // further read of 0 bytes.
    if (got < sizeof chunk) {
      break;
    }
  }
  if (!null && text.find('\0') != std::string::npos) {
    // Names ended by NUL bytes, read as lines, would run together.
    Complain("the list " + named +
             " holds a NUL byte; give --null if its names end in NUL bytes");
    status = kExitUsage;
    return std::nullopt;
  }
  // status becomes kExitOk only once the whole list is read and checked.
  status = kExitOk;
  return SplitNames(text, null);
}

}  // namespace mirdcng::tool
