#include "tools/io/tag_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "tools/io/input_files.h"
#include "tools/io/messages.h"
#include "tools/library_calls/library.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace mirdcng::tool {
namespace {

// WithoutLineEnding is `text` less one final line ending, LF or CR LF, as
// an editor leaves it at the end of a file; a CR alone stays.
std::string WithoutLineEnding(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') {
      text.pop_back();
    }
  }
  return text;
}

// TagFile is a tag file opened for reading: the stream to read, or why
// there is none.
struct TagFile {
  lib::File owned;
  std::FILE* stream = nullptr;
  int error = 0;         // why it did not open, when it did not
  bool refused = false;  // refused with a message of its own
};

// OpenTagFile opens `path`, "-" being standard input. It is looked at before
// it is opened: a device could be read for ever, and a FIFO that no process
// writes to would block the read for ever. A pipe or FIFO that has a writer
// (a shell's <(...)) is read as it comes.
TagFile OpenTagFile(const std::string& path) {
  TagFile tag_file;
  if (path == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    tag_file.stream = stdin;
    return tag_file;
  }
  lib::Opened opened = lib::OpenForReading(path.c_str());
  if (opened.not_regular) {
    int refused = 0;
    tag_file.owned = OpenServedFile(path, refused);  // says why when it refuses
    tag_file.refused = !tag_file.owned;
  } else {
    tag_file.error = opened.error;
    tag_file.owned = std::move(opened.file);
  }
  tag_file.stream = tag_file.owned.get();
  return tag_file;
}

// ReadTagFile reads the tag from `path`: at most one byte more than the
// longest tag and its line ending, enough to tell that it is too long.
Tag ReadTagFile(const std::string& path) {
  const TagFile file = OpenTagFile(path);
  if (file.refused) {
    return {std::nullopt, kExitNoSource};
  }
  std::string text(kMaxTagLength + 3, '\0');
  errno = file.error;
  const std::size_t got =
      file.stream != nullptr ? std::fread(text.data(), 1, text.size(), file.stream) : 0;
  if (file.stream == nullptr || std::ferror(file.stream) != 0) {
    const int error = errno;
    Complain("cannot read the tag file " + Quoted(path) +
             (error != 0 ? ": " + SystemReason(error) : ""));
    return {std::nullopt, kExitNoSource};
  }
  text.resize(got);
  if (text.find('\0') != std::string::npos) {
    // Taken as a C string, a tag would end at it: refused rather than cut.
    Complain("the tag file " + Quoted(path) + " holds a NUL byte, which no tag can hold");
    return {std::nullopt, kExitUsage};
  }
  return {WithoutLineEnding(std::move(text)), kExitOk};
}

}  // namespace

Tag TagOf(const Arguments& arguments) {
  Tag tag;
  if (arguments.tag_given) {
    tag.text = arguments.tag;
  } else if (!arguments.tag_file.empty()) {
    if (arguments.tag_file == "-" && arguments.source == "-") {
      Complain("standard input cannot give both the tag and the data");
      return {std::nullopt, kExitUsage};
    }
    tag = ReadTagFile(arguments.tag_file);
  } else if (const char* variable = std::getenv(kTagVariable);
             variable != nullptr && *variable != '\0') {
    tag.text = variable;
  }
  // A git filter or a build that must never seal without a tag says so
  // (--require-tag): a tag file left empty or a shell without MIRDCNG_TAG
  // then stops it instead of sealing with no tag.
  if (arguments.require_tag && tag.status == kExitOk && tag.text.value_or("").empty()) {
    Complain("no tag was given, and --require-tag asks for one (-t, --tag-file or " +
             std::string(kTagVariable) + ")");
    return {std::nullopt, kExitUsage};
  }
  // Refused before any file is looked at: no tag this long can be sealed,
  // or match one sealed.
  // A tag too long is a bad value, from -t or a tag file alike.
  if (tag.text && TagTooLong(tag.text->size())) {
    Complain("the tag is longer than 255 bytes");
    return {std::nullopt, kExitUsage};
  }
  return tag;
}

}  // namespace mirdcng::tool
