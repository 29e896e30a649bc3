// verify: each file walked from the PATHs is a whole container that
// decrypts and, when a tag is given, was sealed with it. Nothing is written
// anywhere: the library decrypts each file in memory, as the framework's
// pipes would read it.
#include "tools/commands/commands.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/library_calls/command_door.h"
#include "tools/many/job.h"

namespace mirdcng::tool {
namespace {

// Check verifies one file. Without a tag its trailer is dropped unread.
Ending Check(Job& job, const WorkItem& item, const Lent& lent) {
  const Outcome outcome =
      door::Verify(door::Source::Open(OpenSource(item), item.source),
                   job.tag() ? job.tag()->c_str() : nullptr, &lent.pump);
  if (outcome.cause == Cause::kTagMismatch) {
    job.Say(Quoted(item.source) + " was not sealed with the tag given" +
            CarriageReturnNote(job.tag_text()));
    return {kExitWrongTag, nullptr};
  }
  if (!outcome.done()) {
    const Failure failure =
        FailureOf(outcome, {"verify", Quoted(item.source), "", job.tag_text()});
    job.Say(failure.message);
    return {failure.status, nullptr};
  }
  job.Note(Quoted(item.source) + " is whole and decrypts" +
           (job.tag() ? ", with the tag given" : ""));
  return {};
}

}  // namespace

int RunVerify(const Arguments& arguments) {
  return RunMany(arguments, "verified", Check);
}

}  // namespace mirdcng::tool
