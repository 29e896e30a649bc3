/*
 * Decides where each result goes and refuses a place before any work starts. HasOwnPlace separates
 * -o from writing over the source. PrepareOutput inspects an existing entry at the -o place.
 * Unwritable adds the link refusal for in-place writes and the refusal of a place that is the
 * source. SinkOf builds the library sink, whose begin callback opens a replacement and commits it
 * through the batch entry that EntryFor creates and EntryOf exposes.
 */
#include "tools/commands/result_place.h"

#include <memory>
#include <string>

#include "tools/io/destinations.h"
#include "tools/io/messages.h"
#include "tools/io/replacing.h"

namespace mirdcng::tool {

bool HasOwnPlace(const Job& job, const WorkItem& item) {
  // When -o maps an item onto its own source path, this is false, and Unwritable then refuses the
  // item.
  return !job.arguments().output_dir.empty() && item.output != item.source;
}

std::optional<Ending> PrepareOutput(Job& job, const WorkItem& item,
                                    const platform::ReadableFile& read, bool& itself) {
  itself = false;
  if (!HasOwnPlace(job, item)) {
    return std::nullopt;
  }
  const std::optional<platform::FolderEntry> there = job.output().Look(item);
  // Nothing exists at the output place, so nothing can clash and the call goes ahead.
  if (!there) {
    return std::nullopt;
  }
  if (there->kind != platform::FolderEntry::Kind::kFile) {
    job.Say("cannot write " + Quoted(item.output) + ": it is " + EntryKind(there->kind));
    return Ending{kExitFailed, nullptr};
  }
  // A nonzero index allows an exact comparison of the open source's identity with the entry's
  // volume and index. Without one, the check falls back to comparing paths through
  // ReplacesAnother.
  itself = there->index != 0
               ? read.identity() == platform::FileIdentity{there->volume, there->index}
               : !ReplacesAnother(item.source, item.output);
  if (!job.arguments().force && !itself) {
    job.Note("skipped " + Quoted(item.source) + ": " + Quoted(item.output) + " exists");
    // An existing other file without --force ends with kExitOk and kOutputExists, so the file is
    // skipped rather than failed.
    return Ending{kExitOk, kOutputExists};
  }
  return std::nullopt;
}

std::optional<Ending> Unwritable(Job& job, const WorkItem& item,
                                 const platform::ReadableFile& read) {
  std::string refusal;
  bool itself = false;
  if (job.arguments().output_dir.empty()) {
    // The link count comes from the open file's facts when they exist. Otherwise the refusal is
    // judged from the source path.
    refusal = read.facts()
                  ? LinkRefusal(job.arguments(), read.facts()->links, Quoted(item.source))
                  : LinkRefusal(job.arguments(), item.source, Quoted(item.source));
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

lib::Sink SinkOf(Job& job, const WorkItem& item, CommitBatch::Entry* entry,
                 lib::DestinationReport& in_place, const platform::ReadableFile& source,
                 FolderCache* folders) {
  const lib::SourceMetadata kept = KeptOf(job.arguments());
  const lib::InPlacePolicy policy = InPlacePolicyOf(job.arguments(), in_place);
  if (HasOwnPlace(job, item)) {
    // The callback captures `job` and `item` by reference, so the sink must not outlive them.
    return lib::Sink::BegunBy([&job, &item, entry] {
             platform::Replacement replacement =
                 job.output().Begin(item, job.arguments().observer);
             platform::ReplacementSteps::CommitThrough(replacement, entry);
             return replacement;
           })
        .Keeping(kept)
        .InPlace(policy);
  }
  // A second handle of the source, taken now: the replacement holds it, and
  // the library may have closed the source itself by the time it begins.
  auto held =
      std::make_shared<SourceHeld>(SourceHeld{source.Duplicate(), job.user(), folders});
  return lib::Sink::BegunBy([&job, &item, entry, held] {
           platform::Replacement replacement =
               BeginInPlace(item, job.arguments().observer, std::move(*held));
           platform::ReplacementSteps::CommitThrough(replacement, entry);
           return replacement;
         })
      .Keeping(kept)
      .InPlace(policy)
      .OverItsSource();
}

std::optional<CommitBatch::Entry> EntryFor(const Lent& lent, const WorkItem& item,
                                           const char* why) {
  if (CommitBatch* batch = lent.batch) {
    // The entry is constructed in place from the batch, the item and `why`.
    return std::optional<CommitBatch::Entry>(std::in_place, *batch, &item, why);
  }
  return std::nullopt;
}

CommitBatch::Entry* EntryOf(std::optional<CommitBatch::Entry>& entry) {
  return entry ? &*entry : nullptr;
}

}  // namespace mirdcng::tool
