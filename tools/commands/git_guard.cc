// mirdcng's guard in git: "git check" says which blobs of a stream that
// git cat-file --batch wrote are not sealed, and "git hook" writes the hooks
// that run it over what a commit or a push would store (git_hooks.h).
// Sealed is what the filters take for sealed: a whole container that
// decrypts. An empty blob holds nothing to hide, and passes.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/command/standard_streams.h"
#include "tools/commands/commands.h"
#include "tools/commands/git_hooks.h"
#include "tools/io/buffered_input.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/messages.h"
#include "tools/io/spooled.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {
namespace {

// Entry is the header of one object in git cat-file's batch: "OBJECT TYPE
// SIZE" and, with a format that asks for it, " REST"; or "NAME missing".
struct Entry {
  std::string object;
  std::string type;  // empty when git has no such object
  std::uint64_t size = 0;
  std::string rest;
};

// EntryOf reads the header `line`: an object that git has, or one it has not.
std::optional<Entry> EntryOf(const std::string& line) {
  const std::size_t type = line.find(' ');
  const std::size_t size = line.find(' ', type + 1);
  Entry entry;
  entry.object = line.substr(0, type);
  entry.type = line.substr(type + 1, size - type - 1);
  static constexpr const char* kTypes[] = {"blob", "tree", "commit", "tag"};
  if (type != std::string::npos && size != std::string::npos &&
      std::ranges::find(kTypes, entry.type) != std::end(kTypes)) {
    const std::size_t end = line.find(' ', size + 1);
    const std::string digits = line.substr(size + 1, end - size - 1);
    if (!digits.empty() && digits.size() < 19 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      entry.size = std::stoull(digits);
      entry.rest = end == std::string::npos ? "" : line.substr(end + 1);
      return entry;
    }
  }
  for (const char* missing : {" missing", " ambiguous"}) {
    if (line.ends_with(missing)) {
      Entry absent;
      absent.object = line.substr(0, line.size() - std::string(missing).size());
      return absent;
    }
  }
  return std::nullopt;
}

// Check reads the blobs of standard input in turn, names each and says
// which are not sealed; with --ids, it lists their object names on standard
// output instead.
class Check {
 public:
  explicit Check(const Arguments& arguments)
      : arguments_(arguments), input_(platform::StandardInput()) {}

  // One reads the next object; false at the end, or when the stream is not
  // a batch of git cat-file (said).
  bool One();
  int status() const { return status_; }

 private:
  std::string NameOf(const Entry& entry) {
    const std::size_t at = given_++;
    return !entry.rest.empty()            ? entry.rest
           : at < arguments_.paths.size() ? arguments_.paths[at]
                                          : entry.object;
  }
  void Judge(const std::string& name, const std::string& object, Spooled& blob);
  // LineEnd reads the line end that follows an object's content.
  bool LineEnd() {
    std::uint8_t end = 0;
    std::size_t got = 0;
    return input_.Read({&end, 1}, got).done() && got == 1 && end == '\n';
  }
  void Fail(int status, const std::string& message) {
    Complain(message);
    status_ = std::max(status_, status);
  }

  const Arguments& arguments_;
  BufferedInput input_;  // read as bytes, as git wrote them
  std::size_t given_ = 0;
  int status_ = kExitOk;
  std::unique_ptr<lib::ChunkPump> pump_ = MakeThreadedPump();
};

bool Check::One() {
  const std::optional<std::string> line = input_.Line();
  if (!line) {
    return false;
  }
  const std::optional<Entry> entry = EntryOf(*line);
  if (!entry) {
    Fail(kExitFailed,
         "standard input is not what git cat-file --batch writes: " + Quoted(*line));
    return false;
  }
  const std::string name = NameOf(*entry);
  if (entry->type.empty()) {
    Fail(kExitNoSource,
         "cannot check " + Quoted(name) + ": git has no object " + Quoted(entry->object));
    return true;
  }
  // Not a blob (a tree or commit of rev-list --objects): its content and line
  // end are passed over.
  Spooled blob;
  if (entry->type == "blob") {
    blob = SpoolFrom(input_, entry->size);
  }
  const bool read =
      entry->type == "blob" ? blob.file && LineEnd() : Skip(input_, entry->size + 1);
  if (!read) {
    Fail(kExitFailed,
         "cannot read the object of " + Quoted(name) + " from standard input" +
             (!blob.status.done() ? ": " + SystemReason(blob.status.error) : ""));
    return false;
  }
  if (entry->type == "blob") {
    Judge(name, entry->object, blob);
  }
  return true;
}

// Judge says whether the blob `object`, of the file `name`, spooled in
// `blob`, is not sealed. An empty one holds nothing to hide.
void Check::Judge(const std::string& name, const std::string& object, Spooled& blob) {
  Outcome why;
  const std::optional<bool> sealed =
      blob.size == 0 ? true : Sealed(blob, pump_.get(), why);
  if (!sealed) {
    Fail(kExitFailed, "cannot check " + Quoted(name) + ": " + SystemReason(why.error));
  } else if (*sealed) {
    return;
  } else if (arguments_.ids) {
    platform::WriteStandardOutput(object + "\n");  // a list asked for: no failure
  } else {
    Fail(kExitFailed, Quoted(name) + " is not sealed (blob " + object + ")");
  }
}

}  // namespace

int RunGitCheck(const Arguments& arguments) {
  Check check(arguments);
  while (check.One()) {
  }
  return check.status();
}

int RunGitHook(const Arguments& arguments) {
  const bool commit = arguments.paths.front() == "pre-commit";
  platform::WriteStandardOutput(std::string(hooks::kCommon) +
                                (commit ? hooks::kPreCommit : hooks::kPreReceive));
  return kExitOk;
}

}  // namespace mirdcng::tool
