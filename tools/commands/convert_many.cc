// encrypt and decrypt of many files: in place (-i), or into DIR (-o) at each
// file's place below its PATH. Each file is opened through the folders
// walked (tools/many/walked_places.h) and looked at by the library's one
// classification of a file; what needs no work is skipped and counted
// (under -o, copied as it is, so that DIR holds the whole tree); the rest
// runs through the library's own call, with every guarantee of a single one.
#include <optional>
#include <string>

#include "tools/commands/commands.h"
#include "tools/io/destinations.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/io/replacing.h"
#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {
namespace {

// Looked is a walked file, open, and what it is.
struct Looked {
  lib::ReadableFile source;
  lib::Classification found;
};

// Look opens `item`'s source and classifies it to `depth`, leaving it where
// it was: nothing (why in `outcome`) when it cannot be opened or read. Where
// its writers cannot be asked, `writers` counts or refuses it.
std::optional<Looked> Look(const WorkItem& item, lib::Depth depth, lib::ChunkPump& pump,
                           Outcome& outcome, lib::WriterCheck* writers = nullptr) {
  Looked looked{OpenSource(item, writers), {}};
  if (!looked.source) {
    outcome = lib::OpenRefusal(looked.source);
    return std::nullopt;
  }
  looked.found = lib::Classify(looked.source, depth, &pump);
  // A whole layout that does not decrypt was read well: the outcome says why
  // it does not decrypt, which is what the file is, not a failure to look.
  const Cause cause = looked.found.outcome.cause;
  const bool read =
      looked.found.outcome.done() ||
      (looked.found.kind == lib::Kind::kWhole && cause != Cause::kSourceReadFailed &&
       cause != Cause::kSourceChanged && cause != Cause::kOutOfMemory);
  if (!read) {
    outcome = looked.found.outcome;
    return std::nullopt;
  }
  return looked;
}

// Depth is how far a file is looked at: encrypt tells a sealed file (one
// that decrypts) from one that only begins with the marker; decrypt leaves
// that to the call itself.
lib::Depth DepthFor(bool encrypting) {
  return encrypting ? lib::Depth::kDecryption : lib::Depth::kLayout;
}

// Marked says whether encrypt must refuse the file `found`: one that begins
// with the marker but does not decrypt, unless --seal-marked vouches for it.
bool Marked(const Job& job, bool encrypting, const lib::Classification& found) {
  return encrypting && !job.arguments().seal_marked &&
         (found.kind == lib::Kind::kCutShort || found.kind == lib::Kind::kWhole);
}

// NoWorkFor says why a file that is `found` needs no work, or null when it
// does: for encrypt, a file that is sealed already (a whole container that
// decrypts, which no seal stacks on) or, without a tag, an empty one; for
// decrypt, a file that is no container.
const char* NoWorkFor(const Job& job, bool encrypting, const lib::Classification& found) {
  switch (found.kind) {
    case lib::Kind::kNotContainer:
      if (!encrypting) {
        return "not encrypted";
      }
      return found.size == 0 && job.tag_text().empty() ? "empty with no tag to seal"
                                                       : nullptr;
    case lib::Kind::kDecrypts:
      return encrypting ? "already encrypted" : nullptr;
    default:  // marked, and (Marked) refused or vouched for
      return nullptr;
  }
}

// Failed reports the failure `outcome` of `verb` on `item`.
Ending Failed(Job& job, const Outcome& outcome, const char* verb, const WorkItem& item) {
  const Failure failure = FailureOf(
      outcome, {verb, Quoted(item.source), Quoted(item.output), job.tag_text()});
  job.Say(failure.message);
  return {failure.status, nullptr};
}

std::string KindOf(lib::FolderEntry::Kind kind) {
  switch (kind) {
    case lib::FolderEntry::Kind::kFolder:
      return "a folder";
    case lib::FolderEntry::Kind::kLink:
      return "a symbolic link, which is not followed";
    case lib::FolderEntry::Kind::kFifo:
      return "a FIFO";
    case lib::FolderEntry::Kind::kDevice:
      return "a device";
    case lib::FolderEntry::Kind::kSocket:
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
                                    const lib::ReadableFile& read, bool& itself) {
  itself = false;
  if (!Outputs(job, item)) {
    return std::nullopt;
  }
  const std::optional<lib::FolderEntry> there = job.output().Look(item);
  if (!there) {
    return std::nullopt;
  }
  if (there->kind != lib::FolderEntry::Kind::kFile) {
    job.Say("cannot write " + Quoted(item.output) + ": it is " + KindOf(there->kind));
    return Ending{kExitFailed, nullptr};
  }
  itself = there->index != 0
               ? read.identity() == lib::FileIdentity{there->volume, there->index}
               : !ReplacesAnother(item.source, item.output);
  if (!job.arguments().force && !itself) {
    job.Note("skipped " + Quoted(item.source) + ": " + Quoted(item.output) + " exists");
    return Ending{kExitOk, kOutputExists};
  }
  return std::nullopt;
}

// Unwritable says why `item`'s place may not take its result, nothing when
// it may: with -i, a source with other names, unless --force; under -o, what
// PrepareOutput refuses, and a place that is the source `read` itself (-o
// writes beside its sources, never over one).
std::optional<Ending> Unwritable(Job& job, const WorkItem& item,
                                 const lib::ReadableFile& read) {
  std::string refusal;
  bool itself = false;
  if (job.arguments().output_dir.empty()) {
    refusal = LinkRefusal(job.arguments(), item.source, Quoted(item.source));
  } else if (std::optional<Ending> refused = PrepareOutput(job, item, read, itself)) {
    return refused;
  } else if (itself || item.output == item.source) {
    refusal = "cannot write " + Quoted(item.output) + ": it is " + Quoted(item.source) +
              " itself; give -i to replace files in place";
  }
  if (refusal.empty()) {
    return std::nullopt;
  }
  job.Say(refusal);
  return Ending{kExitFailed, nullptr};
}

// SinkOf is where `item`'s result goes: below the output folder (-o), or
// over the source itself (-i); either takes the source's mode and, unless
// --new-time, its times; its replacement is committed through `entry`, when
// there is one, and is written over in place only on --in-place-write, told
// in `in_place`.
lib::Sink SinkOf(Job& job, const WorkItem& item, lib::CommitBatch::Entry* entry,
                 lib::DestinationReport& in_place, const lib::ReadableFile& source) {
  const lib::SourceMetadata kept = KeptOf(job.arguments());
  const lib::InPlacePolicy policy = InPlacePolicyOf(job.arguments(), in_place);
  if (Outputs(job, item)) {
    return lib::Sink::BegunBy([&job, &item, entry] {
             lib::Replacement replacement =
                 job.output().Begin(item, job.arguments().observer);
             replacement.CommitThrough(entry);
             return replacement;
           })
        .Keeping(kept)
        .InPlace(policy);
  }
  return lib::Sink::BegunBy([&job, &item, entry, reading = source.identity()] {
           lib::Replacement replacement =
               BeginInPlace(item, job.arguments().observer, reading);
           replacement.CommitThrough(entry);
           return replacement;
         })
      .Keeping(kept)
      .InPlace(policy);
}

// SayUncarried says which extended attributes of the file that `item`'s
// result replaced it could not be given.
void SayUncarried(Job& job, const WorkItem& item, const lib::DestinationReport& report) {
  for (const std::string& warning : UncarriedWarnings(report, Quoted(item.output))) {
    job.Say(warning);
  }
}

// Unreplaced ends `item` refused for want of --in-place-write, when
// `in_place` says it was.
std::optional<Ending> Unreplaced(Job& job, const WorkItem& item,
                                 const lib::DestinationReport& in_place) {
  if (!InPlaceRefused(job.arguments(), in_place)) {
    return std::nullopt;
  }
  job.Say("cannot write " + Quoted(item.output) + " whole: " + InPlaceRefusal(in_place));
  return Ending{kExitFailed, nullptr};
}

// EntryFor is `item`'s way into the worker's batch, when it has one; `why`
// says, for a file copied as it is, why it needed no work.
std::optional<lib::CommitBatch::Entry> EntryFor(const Lent& lent, const WorkItem& item,
                                                const char* why = nullptr) {
  if (lib::CommitBatch* batch = lent.batch) {
    return std::optional<lib::CommitBatch::Entry>(std::in_place, *batch, &item, why);
  }
  return std::nullopt;
}

lib::CommitBatch::Entry* Of(std::optional<lib::CommitBatch::Entry>& entry) {
  return entry ? &*entry : nullptr;
}

// Copied ends the copy of `item`'s source into its output with `outcome`.
Ending Copied(Job& job, const WorkItem& item, const Outcome& outcome, const char* verb,
              const char* why, const lib::DestinationReport& in_place = {}) {
  if (const std::optional<Ending> refused = Unreplaced(job, item, in_place);
      refused && !outcome.done()) {
    return *refused;
  }
  if (!outcome.done()) {
    return Failed(job, outcome, verb, item);
  }
  SayUncarried(job, item, in_place);
  job.Note("copied " + Quoted(item.source) + " into " + Quoted(item.output) +
           " as it is: " + why + InPlaceNote(in_place));
  return {kExitOk, why, true};
}

// Copy writes `item`'s source, which needs no work for the reason `why`, as
// it is into its output (-o), so that the output folder holds the whole tree.
Ending Copy(Job& job, const WorkItem& item, const Lent& lent, lib::ReadableFile source,
            const char* verb, const char* why) {
  bool itself = false;
  if (const std::optional<Ending> refused = PrepareOutput(job, item, source, itself)) {
    return *refused;
  }
  if (itself) {
    job.Note("skipped " + Quoted(item.source) + ": " + why);
    return {kExitOk, why};
  }
  std::optional<lib::CommitBatch::Entry> entry = EntryFor(lent, item, why);
  lib::DestinationReport in_place;
  const lib::Sink to = SinkOf(job, item, Of(entry), in_place, source);
  const Outcome outcome =
      lib::Copy(lib::Source::Open(std::move(source), item.source), to);
  if (entry && entry->held()) {
    SayUncarried(job, item, in_place);  // known once it was begun
    return {.held = true};
  }
  return Copied(job, item, outcome, verb, why, in_place);
}

// DoneByAnother says why `item` needs no work now that another file took its
// name: another run at once on the same tree may have done it first, and
// what now has its name is then its result. Null when it is not that.
const char* DoneByAnother(const Job& job, const WorkItem& item, lib::ChunkPump& pump,
                          bool encrypting) {
  Outcome again;
  const std::optional<Looked> now = Look(item, DepthFor(encrypting), pump, again);
  return now ? NoWorkFor(job, encrypting, now->found) : nullptr;
}

// Run encrypts or decrypts the open `source` of `item` into its place.
Outcome Run(Job& job, const WorkItem& item, lib::ReadableFile source, bool encrypting,
            lib::CommitBatch::Entry* entry, lib::ChunkPump& pump,
            lib::DestinationReport& in_place) {
  const lib::Sink to = SinkOf(job, item, entry, in_place, source);
  lib::Source from = lib::Source::Open(std::move(source), item.source);
  const std::string tag = job.tag_text();
  if (!encrypting) {
    return lib::Unseal(std::move(from), to, tag.c_str(), &pump);
  }
  return lib::Seal(
      std::move(from), to, tag.c_str(),
      job.arguments().reproducible ? lib::IvChoice::kDerived : lib::IvChoice::kRandom,
      job.arguments().seal_marked ? lib::MarkedChoice::kSealAsItIs
                                  : lib::MarkedChoice::kRefuse,
      &pump);
}

// Converted ends the encryption or decryption of `item` with `outcome`.
Ending Converted(Job& job, const WorkItem& item, lib::ChunkPump& pump,
                 const Outcome& outcome, bool encrypting,
                 const lib::DestinationReport& in_place = {}) {
  const char* verb = encrypting ? "encrypt" : "decrypt";
  if (const std::optional<Ending> refused = Unreplaced(job, item, in_place);
      refused && !outcome.done()) {
    return *refused;
  }
  // In place, another run's result renamed over the file while it was read
  // or written is seen either as a destination or as a source that changed.
  if ((outcome.cause == Cause::kDestinationChanged ||
       outcome.cause == Cause::kSourceChanged) &&
      !Outputs(job, item)) {
    if (const char* done = DoneByAnother(job, item, pump, encrypting)) {
      job.Note("skipped " + Quoted(item.source) + ": " + done + " by another run");
      return {kExitOk, done};
    }
  }
  if (!outcome.done()) {
    return Failed(job, outcome, verb, item);
  }
  SayUncarried(job, item, in_place);
  job.Note(std::string(verb) + "ed " + Quoted(item.source) +
           (item.output == item.source ? "" : " into " + Quoted(item.output)) +
           InPlaceNote(in_place));
  return {};
}

// Convert encrypts or decrypts one file, unless it needs no work (NoWorkFor).
Ending Convert(Job& job, const WorkItem& item, const Lent& lent, bool encrypting) {
  const char* verb = encrypting ? "encrypt" : "decrypt";
  Outcome outcome;
  std::optional<Looked> looked =
      Look(item, DepthFor(encrypting), lent.pump, outcome, job.arguments().writers);
  if (!looked) {
    return Failed(job, outcome, verb, item);
  }
  if (Marked(job, encrypting, looked->found)) {
    job.Say("did not encrypt " + Quoted(item.source) + ": " +
            MarkedRefusal(looked->found.kind));
    return {kExitFailed, nullptr};
  }
  if (const char* skipped = NoWorkFor(job, encrypting, looked->found)) {
    if (Outputs(job, item)) {
      return Copy(job, item, lent, std::move(looked->source), verb, skipped);
    }
    job.Note("skipped " + Quoted(item.source) + ": " + skipped);
    return {kExitOk, skipped};
  }
  if (const std::optional<Ending> refused = Unwritable(job, item, looked->source)) {
    return *refused;
  }
  std::optional<lib::CommitBatch::Entry> entry = EntryFor(lent, item);
  lib::DestinationReport in_place;
  outcome = Run(job, item, std::move(looked->source), encrypting, Of(entry), lent.pump,
                in_place);
  if (entry && entry->held()) {
    SayUncarried(job, item, in_place);  // known once it was begun
    return {.held = true};
  }
  return Converted(job, item, lent.pump, outcome, encrypting, in_place);
}

// SettleHeld ends `item`, which a batch held, as Convert would have: a file
// whose rename was refused in a way that lets it be written in place runs
// again alone (nothing was changed, its temporary is gone).
Ending SettleHeld(Job& job, const WorkItem& item,
                  const lib::CommitBatch::Settled& settled, const Lent& alone,
                  bool encrypting) {
  if (settled.again) {
    return Convert(job, item, alone, encrypting);
  }
  if (settled.detail != nullptr) {
    return Copied(job, item, settled.outcome, encrypting ? "encrypt" : "decrypt",
                  settled.detail);
  }
  return Converted(job, item, alone.pump, settled.outcome, encrypting);
}

}  // namespace

int RunEncryptMany(const Arguments& arguments) {
  return RunMany(
      arguments, "encrypted",
      [](Job& job, const WorkItem& item, const Lent& lent) {
        return Convert(job, item, lent, true);
      },
      [](Job& job, const WorkItem& item, const lib::CommitBatch::Settled& settled,
         const Lent& alone) { return SettleHeld(job, item, settled, alone, true); });
}

int RunDecryptMany(const Arguments& arguments) {
  return RunMany(
      arguments, "decrypted",
      [](Job& job, const WorkItem& item, const Lent& lent) {
        return Convert(job, item, lent, false);
      },
      [](Job& job, const WorkItem& item, const lib::CommitBatch::Settled& settled,
         const Lent& alone) { return SettleHeld(job, item, settled, alone, false); });
}

}  // namespace mirdcng::tool
