#include "tools/io/tag_source.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "tools/io/input_files.h"
#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/library_calls/library.h"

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

// OpenTagFile opens `path`, "-" being standard input, whose refusal has
// been complained about when `complained`. It is looked at before it is
// opened: a device could be read for ever, and a FIFO that no process writes
// to would block the read for ever. A pipe or FIFO that has a writer (a
// shell's <(...)) is read as it comes.
platform::ReadableFile OpenTagFile(const std::string& path, bool& complained) {
  complained = false;
  if (path == "-") {
    return platform::StandardInput();
  }
  platform::ReadableFile file = platform::OpenDenyingWriters(path.c_str());
  // A folder is refused as the system refuses a read of one.
  std::error_code error;
  const Cause why = file.status().cause;
  if (why == Cause::kSourceNotRegular &&
      std::filesystem::is_directory(SystemPathOf(path), error)) {
    return platform::ReadableFile::Refused({Cause::kSourceCannotOpen, EISDIR});
  }
  if (why == Cause::kSourceNotRegular || why == Cause::kSourceHeldForWriting) {
    int refused = 0;
    file = OpenServedFile(path, refused);  // says why when it refuses
    complained = !file;
  }
  return file;
}

// Unreadable is what the tag file `path` gives when the system's `error`
// kept it from being read.
Tag Unreadable(const std::string& path, int error, UnreadableTagFile unreadable) {
  const std::string why =
      "cannot read the tag file " + Quoted(path) + ": " + SystemReason(error);
  if (unreadable == UnreadableTagFile::kRefused) {
    Complain(why);
    return {std::nullopt, kExitNoSource};
  }
  if (error != ENOENT) {
    Complain(why + "; taken as no tag");
  }
  return {};
}

// ReadTagFile reads the tag from `path`: at most one byte more than the
// longest tag and its line ending, enough to tell that it is too long.
Tag ReadTagFile(const std::string& path, UnreadableTagFile unreadable) {
  bool complained = false;
  platform::ReadableFile file = OpenTagFile(path, complained);
  if (complained) {
    return {std::nullopt, kExitNoSource};
  }
  std::string text(kMaxTagLength + 3, '\0');
  std::size_t got = 0;
  const Outcome read =
      file ? file.Read({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}, got)
           : file.status();
  if (!read.done()) {
    return Unreadable(path, read.error, unreadable);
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

Tag TagOf(const Arguments& arguments, UnreadableTagFile unreadable) {
  Tag tag;
  if (arguments.tag_given) {
    tag.text = arguments.tag;
  } else if (!arguments.tag_file.empty()) {
    if (arguments.tag_file == "-" && arguments.source == "-") {
      Complain("standard input cannot give both the tag and the data");
      return {std::nullopt, kExitUsage};
    }
    tag = ReadTagFile(arguments.tag_file, unreadable);
  } else if (const char* variable = std::getenv(kTagVariable);
             variable != nullptr && *variable != '\0') {
    tag.text = variable;
  }
  // A build that must never seal without a tag says so (--require-tag): a
  // tag file left empty or a shell without MIRDCNG_TAG then stops it instead
  // of sealing with no tag.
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
