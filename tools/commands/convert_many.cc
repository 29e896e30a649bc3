// encrypt and decrypt of many files: in place (-i), or into DIR (-o) at each
// file's place below its PATH. Each file is opened through the folders
// walked (tools/many/walked_places.h) and looked at by the library's one
// classification of a file; what needs no work is skipped and counted
// (under -o, copied as it is, so that DIR holds the whole tree); the rest
// runs through the library's own call, with every guarantee of a single one.
#include <optional>
#include <string>

#include "tools/commands/commands.h"
#include "tools/commands/file_endings.h"
#include "tools/commands/looked_file.h"
#include "tools/commands/result_place.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {
namespace {

// CopyAsItIs writes `item`'s source, which needs no work for the reason `why`, as
// it is into its output (-o), so that the output folder holds the whole tree.
Ending CopyAsItIs(Job& job, const WorkItem& item, const Lent& lent,
                  platform::ReadableFile source, const char* verb, const char* why) {
  bool itself = false;
  if (const std::optional<Ending> refused = PrepareOutput(job, item, source, itself)) {
    return *refused;
  }
  if (itself) {
    job.Note("skipped " + Quoted(item.source) + ": " + why);
    return {kExitOk, why};
  }
  std::optional<CommitBatch::Entry> entry = EntryFor(lent, item, why);
  lib::DestinationReport in_place;
  const lib::Sink to = SinkOf(job, item, EntryOf(entry), in_place, source, lent.folders);
  const Outcome outcome =
      lib::Copy(lib::Source::Open(std::move(source), item.source), to);
  if (entry && entry->held()) {
    SayUncarried(job, item, in_place);  // known once it was begun
    return {.held = true};
  }
  return Copied(job, item, outcome, verb, why, in_place);
}

// Run encrypts or decrypts the open `source` of `item` into its place.
Outcome Run(Job& job, const WorkItem& item, platform::ReadableFile source,
            bool encrypting, CommitBatch::Entry* entry, const Lent& lent,
            lib::DestinationReport& in_place) {
  lib::ChunkPump& pump = lent.pump;
  const lib::Sink to = SinkOf(job, item, entry, in_place, source, lent.folders);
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

// Convert encrypts or decrypts one file, unless it needs no work (NoWorkFor).
Ending Convert(Job& job, const WorkItem& item, const Lent& lent, bool encrypting) {
  const char* verb = encrypting ? "encrypt" : "decrypt";
  Outcome outcome;
  std::optional<Looked> looked = LookAt(item, DepthFor(encrypting), lent.pump, outcome,
                                        job.arguments().writers, lent.folders);
  if (!looked) {
    return FailedOn(job, outcome, verb, item);
  }
  if (Marked(job, encrypting, looked->found)) {
    job.Say("did not encrypt " + Quoted(item.source) + ": " +
            MarkedRefusal(looked->found.kind));
    return {kExitFailed, nullptr};
  }
  if (const char* skipped = NoWorkFor(job, encrypting, looked->found)) {
    if (HasOwnPlace(job, item)) {
      return CopyAsItIs(job, item, lent, std::move(looked->source), verb, skipped);
    }
    job.Note("skipped " + Quoted(item.source) + ": " + skipped);
    return {kExitOk, skipped};
  }
  if (const std::optional<Ending> refused = Unwritable(job, item, looked->source)) {
    return *refused;
  }
  std::optional<CommitBatch::Entry> entry = EntryFor(lent, item);
  lib::DestinationReport in_place;
  outcome = Run(job, item, std::move(looked->source), encrypting, EntryOf(entry), lent,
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
Ending SettleHeld(Job& job, const WorkItem& item, const CommitBatch::Settled& settled,
                  const Lent& alone, bool encrypting) {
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
      [](Job& job, const WorkItem& item, const CommitBatch::Settled& settled,
         const Lent& alone) { return SettleHeld(job, item, settled, alone, true); });
}

int RunDecryptMany(const Arguments& arguments) {
  return RunMany(
      arguments, "decrypted",
      [](Job& job, const WorkItem& item, const Lent& lent) {
        return Convert(job, item, lent, false);
      },
      [](Job& job, const WorkItem& item, const CommitBatch::Settled& settled,
         const Lent& alone) { return SettleHeld(job, item, settled, alone, false); });
}

}  // namespace mirdcng::tool
