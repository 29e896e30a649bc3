// The forms that work on many files: encrypt and decrypt with -i or -o, and
// verify. The PATHs are walked first (tools/tree_walk.h), then each file runs
// through the library's own call on a pool of workers (tools/work_pool.h),
// with every guarantee of a single call; it is opened, and its result
// written, through the folders walked (tools/walked_places.h). Files that
// need no work are skipped and counted (under -o, copied as they are, so that
// DIR holds the whole tree); a failure is reported with its path and does
// not stop the others.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "engine/container_format.h"
#include "fileops/stream_calls.h"
#include "platform/files/share_open.h"
#include "tools/commands.h"
#include "tools/destinations.h"
#include "tools/failure_messages.h"
#include "tools/progress.h"
#include "tools/tag_source.h"
#include "tools/tree_walk.h"
#include "tools/walked_places.h"
#include "tools/work_pool.h"

namespace mirdcng::tool {
namespace {

// How one file ended: done, skipped for a reason (under -o, copied as it
// is), or failed with a status.
struct Ending {
  int status = kExitOk;
  const char* skipped = nullptr;  // why, when it was
  bool copied = false;
};

constexpr const char* kOutputExists = "whose output exists";

// Job is one run of a command over many files: what it is asked, and what it
// has counted so far, shared by the workers.
class Job {
 public:
  Job(const Arguments& arguments, std::optional<std::string> tag, Progress& progress)
      : arguments_(arguments),
        tag_(std::move(tag)),
        progress_(progress),
        output_(arguments.output_dir) {}

  const Arguments& arguments() const { return arguments_; }
  OutputFolder& output() { return output_; }
  const std::optional<std::string>& tag() const { return tag_; }
  std::string tag_text() const { return tag_.value_or(""); }

  void Say(const std::string& message) { progress_.Say(message); }
  void Note(const std::string& message) {
    if (arguments_.verbose) {
      progress_.Say(message);
    }
  }

  // Count records how the file of `bytes` bytes ended.
  void Count(const Ending& ending, std::uint64_t bytes) {
    progress_.FileOver(bytes);
    const std::lock_guard<std::mutex> lock(mutex_);
    status_ = std::max(status_, ending.status);
    if (ending.copied) {
      ++copied_;
    } else if (ending.skipped != nullptr) {
      ++skipped_[ending.skipped];
    } else if (ending.status != kExitOk) {
      ++failed_;
    } else {
      ++done_;
      bytes_done_ += bytes;
    }
  }

  // Report says how the job went, and returns its exit status.
  int Report(const char* done, const Walk& walk, const PoolReport& pool) const;

 private:
  const Arguments& arguments_;
  const std::optional<std::string> tag_;
  Progress& progress_;
  OutputFolder output_;
  std::mutex mutex_;
  int status_ = kExitOk;
  std::size_t done_ = 0;
  std::size_t copied_ = 0;
  std::size_t failed_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::map<std::string, std::size_t> skipped_;
};

std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

int Job::Report(const char* done, const Walk& walk, const PoolReport& pool) const {
  const std::size_t files = walk.items.size();
  if (failed_ > 0 && files > 1) {
    Complain(std::to_string(failed_) + " of " + Counted(files, "file") + " failed");
  }
  if (const auto exists = skipped_.find(kOutputExists);
      exists != skipped_.end() && !arguments_.quiet) {
    Complain("left " + Counted(exists->second, "existing output") +
             (exists->second == 1 ? " as it was" : " as they were") +
             "; --force replaces them");
  }
  if (arguments_.verbose) {
    std::string summary = std::string(done) + " " + std::to_string(done_) + " of " +
                          Counted(files, "file") + " (" + std::to_string(bytes_done_) +
                          " bytes)";
    if (copied_ > 0) {
      summary += "; copied " + std::to_string(copied_) + " that needed no work";
    }
    const char* separator = "; skipped ";
    for (const auto& [why, count] : skipped_) {
      summary += separator + std::to_string(count) + " " + why;
      separator = ", ";
    }
    if (failed_ > 0) {
      summary += "; " + std::to_string(failed_) + " failed";
    }
    if (walk.passed_over > 0) {
      summary += "; passed over " + std::to_string(walk.passed_over) +
                 " that are not regular files";
    }
    summary += "; at most " + std::to_string(pool.most_at_once) + " at once, holding " +
               std::to_string(pool.most_held) + " bytes";
    Complain(summary);
  }
  return std::max(status_, walk.status);
}

// Failed reports the failure `outcome` of `verb` on `item`.
Ending Failed(Job& job, const Outcome& outcome, const char* verb, const WorkItem& item) {
  const Failure failure = FailureOf(
      outcome, {verb, Quoted(item.source), Quoted(item.output), job.tag_text()});
  job.Say(failure.message);
  return {failure.status, nullptr};
}

// Opening reads the first byte of `item`'s source and sets it back to its
// start: the byte, EOF for an empty file, or nothing (with why in `outcome`)
// when it cannot be opened or read.
std::optional<int> Opening(const WorkItem& item, platform::Opened& source,
                           Outcome& outcome) {
  source = OpenSource(item);
  if (!source.file) {
    outcome = {source.not_regular ? Cause::kSourceNotRegular : Cause::kSourceCannotOpen,
               source.error};
    return std::nullopt;
  }
  const int first = std::fgetc(source.file.get());
  if (std::ferror(source.file.get()) != 0 ||
      std::fseek(source.file.get(), 0, SEEK_SET) != 0) {
    outcome = {Cause::kSourceReadFailed, errno != 0 ? errno : EIO};
    return std::nullopt;
  }
  return first;
}

// NoWorkFor says why the file that begins with `first` needs no work, or
// null when it does: for encrypt, a file already encrypted or, without a tag,
// an empty one; for decrypt, a file that is not encrypted.
const char* NoWorkFor(const Job& job, bool encrypting, int first) {
  if (encrypting && first == kContainerMarker) {
    return "already encrypted";
  }
  if (encrypting && first == EOF && job.tag_text().empty()) {
    return "empty with no tag to seal";
  }
  if (!encrypting && first != kContainerMarker) {
    return "not encrypted";
  }
  return nullptr;
}

std::string KindOf(platform::FolderEntry::Kind kind) {
  switch (kind) {
    case platform::FolderEntry::Kind::kFolder:
      return "a folder";
    case platform::FolderEntry::Kind::kLink:
      return "a symbolic link, which is not followed";
    case platform::FolderEntry::Kind::kFifo:
      return "a FIFO";
    case platform::FolderEntry::Kind::kDevice:
      return "a device";
    case platform::FolderEntry::Kind::kSocket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// Outputs says whether `item`'s result goes to a place of its own (-o), and
// not over its source.
bool Outputs(const Job& job, const WorkItem& item) {
  return !job.arguments().output_dir.empty() && item.output != item.source;
}

// PrepareOutput looks at the place of `item`'s result under -o, nothing made:
// refused when it is no file, left alone when it is another file than the
// source `read` and there is no --force. Nothing when the call may go ahead
// (`itself` then says whether the place is the source itself); its folders
// are made only once there is a result to write.
std::optional<Ending> PrepareOutput(Job& job, const WorkItem& item,
                                    const platform::Opened& read, bool& itself) {
  itself = false;
  if (!Outputs(job, item)) {
    return std::nullopt;
  }
  const std::optional<platform::FolderEntry> there = job.output().Look(item);
  if (!there) {
    return std::nullopt;
  }
  if (there->kind != platform::FolderEntry::Kind::kFile) {
    job.Say("cannot write " + Quoted(item.output) + ": it is " + KindOf(there->kind));
    return Ending{kExitFailed, nullptr};
  }
  itself = there->index != 0
               ? read.identity == platform::FileIdentity{there->volume, there->index}
               : !ReplacesAnother(item.source, item.output);
  if (!job.arguments().force && !itself) {
    job.Note("skipped " + Quoted(item.source) + ": " + Quoted(item.output) + " exists");
    return Ending{kExitOk, kOutputExists};
  }
  return std::nullopt;
}

// SinkOf is where `item`'s result goes: below the output folder (-o), or
// over the source itself (-i).
CallSink SinkOf(Job& job, const WorkItem& item) {
  CallSink sink;
  if (Outputs(job, item)) {
    sink.begin = [&job, &item] { return job.output().Begin(item); };
  } else {
    sink.begin = [&item] { return BeginInPlace(item); };
  }
  return sink;
}

// Copy writes `item`'s source, which needs no work for the reason `why`, as
// it is into its output (-o), so that the output folder holds the whole tree.
Ending Copy(Job& job, const WorkItem& item, platform::Opened source, const char* verb,
            const char* why) {
  bool itself = false;
  if (const std::optional<Ending> refused = PrepareOutput(job, item, source, itself)) {
    return *refused;
  }
  if (itself) {
    job.Note("skipped " + Quoted(item.source) + ": " + why);
    return {kExitOk, why};
  }
  const Outcome outcome =
      RunCopyCall(CallSource{item.source, std::move(source.file), source.identity},
                  SinkOf(job, item));
  if (!outcome.done()) {
    return Failed(job, outcome, verb, item);
  }
  job.Note("copied " + Quoted(item.source) + " into " + Quoted(item.output) +
           " as it is: " + why);
  return {kExitOk, why, true};
}

// Convert encrypts or decrypts one file, unless it needs no work (NoWorkFor).
Ending Convert(Job& job, const WorkItem& item, bool encrypting) {
  const char* verb = encrypting ? "encrypt" : "decrypt";
  Outcome outcome;
  platform::Opened source;
  const std::optional<int> first = Opening(item, source, outcome);
  if (!first) {
    return Failed(job, outcome, verb, item);
  }
  if (const char* skipped = NoWorkFor(job, encrypting, *first)) {
    if (Outputs(job, item)) {
      return Copy(job, item, std::move(source), verb, skipped);
    }
    job.Note("skipped " + Quoted(item.source) + ": " + skipped);
    return {kExitOk, skipped};
  }
  bool itself = false;
  if (const std::optional<Ending> refused = PrepareOutput(job, item, source, itself)) {
    return *refused;
  }
  CallSource from{item.source, std::move(source.file), source.identity};
  const CallSink sink = SinkOf(job, item);
  const std::string tag_text = job.tag_text();
  outcome = encrypting ? RunEncryptCall(std::move(from), sink, tag_text.c_str(),
                                        job.arguments().reproducible
                                            ? CNGManager::IvSource::kDerived
                                            : CNGManager::IvSource::kRandom)
                       : RunDecryptCall(std::move(from), sink, tag_text.c_str());
  if (outcome.cause == Cause::kDestinationChanged && !Outputs(job, item)) {
    // Another run at once on the same tree may have done this file first:
    // what now has its name is then its result, and needs no work.
    Outcome again;
    platform::Opened now;
    const std::optional<int> now_first = Opening(item, now, again);
    if (const char* done = now_first ? NoWorkFor(job, encrypting, *now_first) : nullptr) {
      job.Note("skipped " + Quoted(item.source) + ": " + done + " by another run");
      return {kExitOk, done};
    }
  }
  if (!outcome.done()) {
    return Failed(job, outcome, verb, item);
  }
  job.Note(std::string(verb) + "ed " + Quoted(item.source) +
           (item.output == item.source ? "" : " into " + Quoted(item.output)));
  return {};
}

// Check verifies one file: a whole container that decrypts and, when the job
// has a tag, whose tag is that one. Without a tag it is decrypted the way the
// framework's pipes read it, its trailer dropped unread.
Ending Check(Job& job, const WorkItem& item) {
  platform::Opened source = OpenSource(item);
  Outcome outcome{
      source.not_regular ? Cause::kSourceNotRegular : Cause::kSourceCannotOpen,
      source.error};
  if (source.file) {
    outcome =
        RunVerifyCall(CallSource{item.source, std::move(source.file), source.identity},
                      job.tag() ? job.tag()->c_str() : nullptr);
  }
  if (outcome.cause == Cause::kTagMismatch) {
    job.Say(Quoted(item.source) + " was not sealed with the tag given");
    return {kExitWrongTag, nullptr};
  }
  if (!outcome.done()) {
    return Failed(job, outcome, "verify", item);
  }
  job.Note(Quoted(item.source) + " is whole and decrypts" +
           (job.tag() ? ", with the tag given" : ""));
  return {};
}

// RunMany walks the PATHs and runs `step` on each file found.
int RunMany(const Arguments& arguments, const char* done,
            const std::function<Ending(Job&, const WorkItem&)>& step) {
  Tag tag = TagOf(arguments);
  if (tag.status != kExitOk) {
    return tag.status;
  }
  const Walk walk = WalkPaths(
      arguments.paths, {arguments.recursive, arguments.in_place, arguments.output_dir,
                        arguments.verbose, arguments.one_file_system});
  std::uint64_t bytes = 0;
  for (const WorkItem& item : walk.items) {
    bytes += item.size;
  }
  Progress progress(ShowsProgress(arguments.progress, walk.items.size(), bytes),
                    walk.items.size(), bytes);
  Job job(arguments, std::move(tag.text), progress);
  const auto run = [&](std::size_t index) {
    const WorkItem& item = walk.items[index];
    Ending ending;
    try {
      ending = step(job, item);
    } catch (const std::bad_alloc&) {
      job.Say("cannot work on " + Quoted(item.source) + ": out of memory");
      ending = {kExitFailed, nullptr};
    }
    job.Count(ending, item.size);
  };
  // A file is held once, its result made in the same block: its size, with
  // room for the header, the padding and the longest tag.
  const auto held = [&](std::size_t index) {
    return walk.items[index].size + kHeaderLength + kCipherBlock + kMaxTagLength;
  };
  const PoolReport pool =
      RunPool(walk.items.size(), held, run,
              {arguments.jobs != 0 ? arguments.jobs : ProcessorsAvailable(),
               arguments.memory != 0 ? arguments.memory : DefaultMemoryBudget()});
  progress.Stop();
  return job.Report(done, walk, pool);
}

}  // namespace

int RunEncryptMany(const Arguments& arguments) {
  return RunMany(arguments, "encrypted",
                 [](Job& job, const WorkItem& item) { return Convert(job, item, true); });
}

int RunDecryptMany(const Arguments& arguments) {
  return RunMany(arguments, "decrypted", [](Job& job, const WorkItem& item) {
    return Convert(job, item, false);
  });
}

int RunVerify(const Arguments& arguments) {
  return RunMany(arguments, "verified", Check);
}

}  // namespace mirdcng::tool
