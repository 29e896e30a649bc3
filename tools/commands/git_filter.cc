// git's clean and smudge filters (docs/git.md), which keep containers in the
// repository and plaintext in the working tree, and work in every clone:
// one with the tag seals and unseals; one without it (no tag file yet, or
// none meant) passes containers as they are, so that git sees nothing
// changed, and seals nothing. A blob that is not sealed passes either way,
// with a warning, so that a plaintext commit never takes a file out of
// anyone's tree; the guard (git_guard.cc) keeps such commits out.
//
// Each filter reads the whole blob into a spool file first: it is looked at
// before a byte goes out, and may still go out as it came.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tools/commands/commands.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/io/spooled.h"
#include "tools/io/tag_source.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {
namespace {

// FilterTagOf is the tag a filter works with, nothing when the clone has
// none: -t (an empty one is the empty tag, for a team that seals with
// none); else a tag file, one that does not exist, cannot be read or is
// empty giving none; else MIRDCNG_TAG. `status` is not 0 when the tag could
// not be had.
Tag FilterTagOf(const Arguments& arguments) {
  Tag tag = TagOf(arguments, UnreadableTagFile::kNoTag);
  if (!arguments.tag_given && tag.text && tag.text->empty()) {
    tag.text.reset();
  }
  return tag;
}

// Filter is one run of a filter: the name of its blob, and the tag.
struct Filter {
  std::string name;  // the file git names (%f), for messages
  std::optional<std::string> tag;
  std::unique_ptr<lib::ChunkPump> pump = MakeThreadedPump();
};

// SourceOf is the spool `file` as a call's source, named as the blob's file.
lib::Source SourceOf(platform::ReadableFile file, const Filter& filter) {
  return lib::Source::Open(std::move(file), filter.name);
}

// PassOn writes the spooled blob to standard output as it came.
int PassOn(const Spooled& blob) {
  const Outcome written = WriteOut(blob);
  return written.done() ? kExitOk : OutputFailure(written.error);
}

// Failed says why `verb` failed on the blob, and returns the exit status.
int Failed(const Outcome& outcome, const char* verb, const Filter& filter) {
  const Failure failure =
      FailureOf(outcome, {verb, filter.name, "standard output", filter.tag.value_or("")});
  Complain(failure.message);
  return failure.status;
}

// SealedBlob says whether the spooled blob is sealed; nothing, with the
// reason said, when it could not be read.
std::optional<bool> SealedBlob(Spooled& blob, const Filter& filter) {
  Outcome why;
  const std::optional<bool> sealed = Sealed(blob, filter.pump.get(), why);
  if (!sealed) {
    Failed(why, "read", filter);
  }
  return sealed;
}

// Clean seals the blob with the tag, reproducibly, so that a file that did
// not change gives the same blob again; a sealed one, and with no tag any
// blob, passes as it is.
int Clean(Spooled blob, const Filter& filter) {
  const std::optional<bool> sealed = SealedBlob(blob, filter);
  if (!sealed) {
    return kExitFailed;
  }
  if (*sealed || blob.size == 0) {
    return PassOn(blob);
  }
  if (!filter.tag) {
    Complain(
        filter.name +
        " is not sealed, and this clone has no tag to seal it with: git takes it "
        "as it is, and mirdcng's guard, where it is installed, refuses to commit it");
    return PassOn(blob);
  }
  // What begins with the marker does not decrypt (it is not sealed): plain.
  const Outcome outcome =
      lib::Seal(SourceOf(std::move(blob.file), filter), lib::Sink::Stream(stdout),
                filter.tag->c_str(), lib::IvChoice::kDerived,
                lib::MarkedChoice::kSealAsItIs, filter.pump.get());
  return outcome.done() ? kExitOk : Failed(outcome, "encrypt", filter);
}

// Smudge unseals the blob when it was sealed with the tag; any other blob
// passes as it is, with a warning where it is not what the clone expects.
int Smudge(Spooled blob, const Filter& filter) {
  if (!filter.tag) {
    const std::optional<bool> sealed = SealedBlob(blob, filter);
    if (sealed && !*sealed && blob.size > 0) {
      Complain(filter.name + " is not sealed in the repository: checked out as it is");
    }
    return sealed ? PassOn(blob) : kExitFailed;
  }
  platform::ReadableFile again = Again(blob.file);
  const Outcome outcome =
      again ? lib::Unseal(SourceOf(std::move(again), filter), lib::Sink::Stream(stdout),
                          filter.tag->c_str(), filter.pump.get())
            : again.status();
  if (outcome.cause == Cause::kTagMismatch) {
    Complain(filter.name + " was sealed with another tag: checked out sealed");
  } else if (outcome.cause == Cause::kNotEncrypted ||
             outcome.cause == Cause::kMalformed) {
    Complain(filter.name + " is not sealed in the repository: checked out as it is");
  } else {
    return outcome.done() ? kExitOk : Failed(outcome, "decrypt", filter);
  }
  return PassOn(blob);
}

// RunFilter runs the filter `action` over standard input.
int RunFilter(const Arguments& arguments) {
  Tag tag = FilterTagOf(arguments);
  if (tag.status != kExitOk) {
    return tag.status;
  }
  const Filter filter{
      arguments.paths.empty() ? "standard input" : Quoted(arguments.paths.front()),
      std::move(tag.text)};
  PrepareDataOutput();
  Spooled blob = SpoolStandardInput();
  if (!blob.file) {
    Complain("cannot read " + filter.name +
             " from standard input: " + SystemReason(blob.status.error));
    return kExitFailed;
  }
  if (arguments.action == "clean") {
    return Clean(std::move(blob), filter);
  }
  return blob.size == 0 ? kExitOk : Smudge(std::move(blob), filter);
}

}  // namespace

int RunGit(const Arguments& arguments) {
  if (arguments.action == "check") {
    return RunGitCheck(arguments);
  }
  return arguments.action == "hook" ? RunGitHook(arguments) : RunFilter(arguments);
}

}  // namespace mirdcng::tool
