// inspect: what a file is by the library's classification of its layout,
// and what its header says, as text or as one JSON object for scripts, for
// one file or for each of many (with -r, the files of folders too; "-" is
// standard input, read to its end to be measured). No
// byte is decrypted. FILE is taken as it is: the .ebs naming rule belongs to
// the file functions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "tools/commands/commands.h"
#include "tools/io/failure_messages.h"
#include "tools/io/input_files.h"
#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/io/own_files.h"
#include "tools/library_calls/library.h"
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

void PrintContainer(const Layout& layout) {
  std::printf("encrypted:          %s (begins with 0xDD)\n",
              layout.whole() ? "yes" : "cut short");
  if (!layout.has_tag_length()) {
    std::printf("tag length:         missing\n");
  } else {
    std::printf("tag length:         %s\n", Counted(layout.tag_length(), "byte").c_str());
  }
  if (!layout.has_iv()) {
    std::printf("IV:                 incomplete (%zu of %zu bytes)\n",
                layout.header.iv_bytes, kIvLength);
  } else {
    std::printf("IV:                 %s\n", layout.iv().c_str());
  }
  std::printf("ciphertext length:  %s\n", Counted(layout.ciphertext(), "byte").c_str());
  if (layout.whole()) {
    std::printf("layout:             whole (%s of 16 bytes)\n",
                Counted(layout.ciphertext() / kCipherBlock, "block").c_str());
  } else {
    std::printf("layout:             not whole: %s\n", WhyNotWhole(layout));
    // Not sealed, whatever it was meant to be: the framework reads its bytes.
    std::printf("framework:          serves it as it is\n");
  }
}

void PrintText(const std::string& path, const Layout& layout) {
  std::printf("file:               %s\n", Shown(path).c_str());
  std::printf("size:               %s\n", Counted(layout.found.size, "byte").c_str());
  if (layout.container()) {
    PrintContainer(layout);
  } else if (layout.found.head_length == 0) {
    std::printf("encrypted:          no (empty)\n");
  } else {
    std::printf("encrypted:          no (begins with 0x%02X, not 0xDD)\n",
                unsigned{layout.found.head.front()});
  }
}

// PrintJson writes one object on one line. A name that is not UTF-8 has its
// stray bytes replaced (U+FFFD): JSON holds text, not bytes.
void PrintJson(const std::string& path, const Layout& layout) {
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
  std::puts(json.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
}

// Describe classifies the open `file` named `path` and prints what it is, as
// JSON or in full, after a blank line when it follows another (`after`): one
// file or many, a script reads one format. A read that fails is complained
// of.
int Describe(const std::string& path, lib::ReadableFile& file, bool json, bool after) {
  const Layout layout{lib::Classify(file, lib::Depth::kLayout)};
  if (!layout.found.outcome.done()) {
    const int error = layout.found.outcome.error;
    Complain("cannot read " + Quoted(path) +
             (error != 0 ? ": " + SystemReason(error) : std::string()));
    return kExitFailed;
  }
  if (json) {
    PrintJson(path, layout);
  } else {
    if (after) {
      std::putchar('\n');
    }
    PrintText(path, layout);
  }
  return kExitOk;
}

// OpenItem opens `item`: its file, or standard input ("-"), read as it
// comes and measured by its reading.
lib::ReadableFile OpenItem(const WorkItem& item) {
  return item.standard_input() ? lib::StandardInput() : OpenSource(item);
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
    lib::ReadableFile opened = OpenItem(item);
    if (!opened) {
      const Failure failure =
          FailureOf(lib::OpenRefusal(opened), {"inspect", Quoted(item.source), "", ""});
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
      std::filesystem::is_directory(PathOf(path), error)) {
    return DescribeMany(arguments);
  }
  if (const char* what = OwnFiles::Of(arguments).WhichPath(path)) {
    Complain(OwnFileNote(Quoted(path), what));
    return kExitFailed;
  }
  int refused = kExitOk;
  lib::ReadableFile file = OpenRegularFile(path, refused);
  if (!file) {
    return refused;
  }
  return Describe(path, file, arguments.json, false);
}

}  // namespace mirdcng::tool
