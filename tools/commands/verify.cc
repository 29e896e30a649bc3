// verify: each file walked from the PATHs (and standard input, named "-")
// is a whole container that decrypts and, when a tag is given, was sealed
// with it. Nothing is written
// anywhere: the library decrypts each file in memory, as the framework's
// pipes would read it.
#include "tools/commands/commands.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/library_calls/library.h"
#include "tools/many/job.h"

namespace mirdcng::tool {
namespace {

// Check verifies one file, or standard input ("-"), which is spooled as
// decrypt spools it. Without a tag its trailer is dropped unread.
Ending Check(Job& job, const WorkItem& item, const Lent& lent) {
  const bool input = item.standard_input();
  const std::string named = input ? "standard input" : Quoted(item.source);
  const Outcome outcome = lib::Verify(
      input ? lib::Source::StandardInput(job.arguments().writers)
            : lib::Source::Open(OpenSource(item, job.arguments().writers), item.source),
      job.tag() ? job.tag()->c_str() : nullptr, &lent.pump);
  if (outcome.cause == Cause::kTagMismatch) {
    job.Say(named + " was not sealed with the tag given" +
            CarriageReturnNote(job.tag_text()));
    return {kExitWrongTag, nullptr};
  }
  if (!outcome.done()) {
    const Failure failure = FailureOf(outcome, {"verify", named, "", job.tag_text()});
    job.Say(failure.message);
    return {failure.status, nullptr};
  }
  job.Note(named + " is whole and decrypts" + (job.tag() ? ", with the tag given" : ""));
  return {};
}

}  // namespace

int RunVerify(const Arguments& arguments) {
  return RunMany(arguments, "verified", Check);
}

}  // namespace mirdcng::tool
