/*
 * Ends one work item of a many-file encrypt or decrypt by turning its Outcome and destination
 * report into an Ending, which it says or notes through the Job. Copied and Converted both ask
 * Unreplaced first. A failed outcome goes to FailedOn. A finished one has SayUncarried warn about
 * attributes that were not carried over, then writes a note.
 */
#include "tools/commands/file_endings.h"

#include <string>

#include "tools/commands/looked_file.h"
#include "tools/commands/result_place.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/io/replacing.h"

namespace mirdcng::tool {

// With no tag text, and an item that is not standard input, the library's no-tag refusal replaces
// the outcome before the message and status are built.
Ending FailedOn(Job& job, const Outcome& outcome, const char* verb,
                const WorkItem& item) {
  // Refused for want of a tag before any decryption: a damaged container is
  // called damaged, as it is when a tag is given.
  const Outcome why = job.tag_text().empty() && !item.standard_input()
                          ? lib::NoTagRefusal(outcome, item.source)
                          : outcome;
  const Failure failure =
      FailureOf(why, {verb, Quoted(item.source), Quoted(item.output), job.tag_text()});
  job.Say(failure.message);
  return {failure.status, nullptr};
}

void SayUncarried(Job& job, const WorkItem& item, const lib::DestinationReport& report) {
  for (const std::string& warning : UncarriedWarnings(report, Quoted(item.output))) {
    job.Say(warning);
  }
}

std::optional<Ending> Unreplaced(Job& job, const WorkItem& item,
                                 const lib::DestinationReport& in_place) {
  if (!InPlaceRefused(job.arguments(), in_place)) {
    return std::nullopt;
  }
  job.Say("cannot write " + Quoted(item.output) + " whole: " + InPlaceRefusal(in_place));
  return Ending{kExitFailed, nullptr};
}

Ending Copied(Job& job, const WorkItem& item, const Outcome& outcome, const char* verb,
              const char* why, const lib::DestinationReport& in_place) {
  // Unreplaced says its message whenever it refuses. That refusal becomes the ending only when the
  // outcome did not finish, so a finished copy still goes on to be noted.
  if (const std::optional<Ending> refused = Unreplaced(job, item, in_place);
      refused && !outcome.done()) {
    return *refused;
  }
  if (!outcome.done()) {
    return FailedOn(job, outcome, verb, item);
  }
  SayUncarried(job, item, in_place);
  job.Note("copied " + Quoted(item.source) + " into " + Quoted(item.output) +
           " as it is: " + why + InPlaceNote(in_place));
  return {kExitOk, why, true};
}

Ending Converted(Job& job, const WorkItem& item, lib::ChunkPump& pump,
                 const Outcome& outcome, bool encrypting,
                 const lib::DestinationReport& in_place) {
  const char* verb = encrypting ? "encrypt" : "decrypt";
  if (const std::optional<Ending> refused = Unreplaced(job, item, in_place);
      refused && !outcome.done()) {
    return *refused;
  }
  // In place, another run's result renamed over the file while it was read
  // or written is seen either as a destination or as a source that changed.
  if ((outcome.cause == Cause::kDestinationChanged ||
       outcome.cause == Cause::kSourceChanged) &&
      !HasOwnPlace(job, item)) {
    // A changed source or destination only counts as done by another run when DoneByAnother
    // returns a description. Otherwise the outcome is judged as usual below.
    if (const char* done = DoneByAnother(job, item, pump, encrypting)) {
      job.Note("skipped " + Quoted(item.source) + ": " + done + " by another run");
      return {kExitOk, done};
    }
  }
  if (!outcome.done()) {
    return FailedOn(job, outcome, verb, item);
  }
  SayUncarried(job, item, in_place);
  // For example, verb "decrypt" gives "decrypted", and " into OUTPUT" is left out when the output
  // is the source itself.
  job.Note(std::string(verb) + "ed " + Quoted(item.source) +
           (item.output == item.source ? "" : " into " + Quoted(item.output)) +
           InPlaceNote(in_place));
  return {};
}

}  // namespace mirdcng::tool
