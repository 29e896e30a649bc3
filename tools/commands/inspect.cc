// inspect: what a file is by the library's classification of its layout,
// and what its header says, as text or as one JSON object for scripts, for
// one file or for each of many (with -r, the files of folders too; "-" is
// standard input, read to its end to be measured). No
// byte is decrypted. FILE is taken as it is: the .ebs naming rule belongs to
// the file functions.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "platform/command/standard_streams.h"
#include "tools/commands/commands.h"
#include "tools/io/failure_messages.h"
#include "tools/io/input_files.h"
#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/io/own_files.h"
#include "tools/library_calls/library.h"
#include "tools/many/stale_temporaries.h"
#include "tools/many/tree_walk.h"
#include "tools/many/walked_places.h"

namespace mirdcng::tool {
namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

// Counted is `count` of `what`, "1 byte" or "2 bytes".
std::string Counted(std::uint64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Layout is what the classification found, and what its first bytes hold of
// a header, as inspect describes it.
struct Layout {
  explicit Layout(lib::Classification classified)
      : found(classified),
        header(ContainerHeader::DecodeFrom({found.head.data(), found.head_length})) {}

  lib::Classification found;
  ContainerHeader::Decoding header;

  bool container() const { return found.kind != lib::Kind::kNotContainer; }
  bool whole() const { return found.kind == lib::Kind::kWhole; }
  bool has_tag_length() const { return header.tag_length_known; }
  bool has_iv() const { return header.iv_bytes == kIvLength; }
  unsigned tag_length() const { return header.header.tag_length; }
  std::string iv() const { return Hex(header.header.iv.data(), kIvLength); }
  std::uint64_t ciphertext() const { return has_iv() ? found.size - kHeaderLength : 0; }
};

// WhyNotWhole says what a container cut short lacks.
const char* WhyNotWhole(const Layout& layout) {
  if (!layout.has_iv()) {
    return "the 18-byte header is incomplete";
  }
  return layout.ciphertext() == 0 ? "there is no ciphertext"
                                  : "the ciphertext is not a multiple of 16 bytes";
}

// Field is one line of the text: `label` and its colon, then `value` from
// the 21st column.
std::string Field(const char* label, const std::string& value) {
  constexpr std::size_t kValueColumn = 20;
  std::string line = std::string(label) + ":";
  line.append(kValueColumn - std::min(kValueColumn, line.size()), ' ');
  return line + value + "\n";
}

// ContainerText is what the header of a container says, one field a line.
std::string ContainerText(const Layout& layout) {
  std::string text =
      Field("encrypted",
            std::string(layout.whole() ? "yes" : "cut short") + " (begins with 0xDD)");
  text +=
      Field("tag length", layout.has_tag_length() ? Counted(layout.tag_length(), "byte")
                                                  : std::string("missing"));
  text += Field("IV", layout.has_iv()
                          ? layout.iv()
                          : "incomplete (" + std::to_string(layout.header.iv_bytes) +
                                " of " + std::to_string(kIvLength) + " bytes)");
  text += Field("ciphertext length", Counted(layout.ciphertext(), "byte"));
  if (layout.whole()) {
    return text + Field("layout",
                        "whole (" + Counted(layout.ciphertext() / kCipherBlock, "block") +
                            " of 16 bytes)");
  }
  text += Field("layout", std::string("not whole: ") + WhyNotWhole(layout));
  // Not sealed, whatever it was meant to be: the framework reads its bytes.
  return text + Field("framework", "serves it as it is");
}

// FirstByte is what a file that is no container begins with.
std::string FirstByte(const Layout& layout) {
  if (layout.found.head_length == 0) {
    return "no (empty)";
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const unsigned byte = layout.found.head.front();
  return std::string("no (begins with 0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F] +
         ", not 0xDD)";
}

// FullText is the description of the file `path` in full, one field a line.
std::string FullText(const std::string& path, const Layout& layout) {
  const std::string text =
      Field("file", Shown(path)) + Field("size", Counted(layout.found.size, "byte"));
  return text + (layout.container() ? ContainerText(layout)
                                    : Field("encrypted", FirstByte(layout)));
}

// JsonLine is one object on one line. A name that is not UTF-8 has its
// stray bytes replaced (U+FFFD): JSON holds text, not bytes.
std::string JsonLine(const std::string& path, const Layout& layout) {
  using Json = nlohmann::ordered_json;
  Json json{
      {"file", path}, {"size", layout.found.size}, {"encrypted", layout.container()}};
  if (layout.container()) {
    json["tag_length"] = layout.has_tag_length() ? Json(layout.tag_length()) : Json();
    json["iv"] = layout.has_iv() ? Json(layout.iv()) : Json();
    json["ciphertext_length"] = layout.ciphertext();
    json["whole"] = layout.whole();
    json["served_as_it_is"] = !layout.whole();
  }
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Describe classifies the open `file` named `path` and prints what it is, as
// JSON or in full, after a blank line when it follows another (`after`): one
// file or many, a script reads one format. A read that fails is complained
// of.
int Describe(const std::string& path, platform::ReadableFile& file, bool json,
             bool after) {
  const Layout layout{lib::Classify(file, lib::Depth::kLayout)};
  if (!layout.found.outcome.done()) {
    const int error = layout.found.outcome.error;
    Complain("cannot read " + Quoted(path) +
             (error != 0 ? ": " + SystemReason(error) : std::string()));
    return kExitFailed;
  }
  // One write a file: what cannot be written is told once the command ends.
  platform::WriteStandardOutput(json ? JsonLine(path, layout)
                                     : (after ? "\n" : "") + FullText(path, layout));
  return kExitOk;
}

// OpenItem opens `item`: its file, or standard input ("-"), read as it
// comes and measured by its reading.
platform::ReadableFile OpenItem(const WorkItem& item) {
  return item.standard_input() ? platform::StandardInput() : OpenSource(item);
}

// DescribeMany describes the files walked from the FILEs in turn; the
// status is the highest of the files' and the walk's.
int DescribeMany(const Arguments& arguments) {
  WalkRequest request;
  request.recursive = arguments.recursive;
  request.verbose = arguments.verbose;
  request.reads_standard_input = true;
  const OwnFiles own = OwnFiles::Of(arguments);
  request.own = &own;
  const Walk walk = WalkPaths(arguments.paths, request);
  int status = std::max(walk.status, ReportStale(walk, false, arguments.verbose));
  bool after = false;  // a file is described already
  for (const WorkItem& item : walk.items) {
    platform::ReadableFile opened = OpenItem(item);
    if (!opened) {
      const Failure failure =
          FailureOf(opened.status(), {"inspect", Quoted(item.source), "", ""});
      Complain(failure.message);
      status = std::max(status, failure.status);
      continue;
    }
    const int described = Describe(item.source, opened, arguments.json, after);
    after = after || described == kExitOk;
    status = std::max(status, described);
  }
  return status;
}

}  // namespace

int RunInspect(const Arguments& arguments) {
  // Standard input, and a folder (which the walk hints needs -r), are the
  // walk's to name.
  const std::string& path = arguments.paths.front();
  std::error_code error;
  if (arguments.paths.size() != 1 || arguments.recursive || path == "-" ||
      std::filesystem::is_directory(SystemPathOf(path), error)) {
    return DescribeMany(arguments);
  }
  if (const char* what = OwnFiles::Of(arguments).WhichPath(path)) {
    Complain(OwnFileNote(Quoted(path), what));
    return kExitFailed;
  }
  int refused = kExitOk;
  platform::ReadableFile file = OpenRegularFile(path, refused);
  if (!file) {
    return refused;
  }
  return Describe(path, file, arguments.json, false);
}

}  // namespace mirdcng::tool
