#include "tools/commands/file_call.h"

#include "tools/io/failure_messages.h"
#include "tools/io/replacing.h"

namespace mirdcng::tool {

int Finish(const Outcome& outcome, const char* verb, const char* done, const Call& call,
           const std::string& where, const lib::DestinationReport& in_place) {
  if (outcome.done()) {
    for (const std::string& warning : UncarriedWarnings(in_place, call.Destination())) {
      Complain(warning);
    }
    if (call.arguments.verbose) {
      Complain(std::string(done) + " " + call.Source() + " " + where +
               InPlaceNote(in_place));
    }
    return kExitOk;
  }
  if (InPlaceRefused(call.arguments, in_place)) {
    Complain("cannot write " + call.Destination() +
             " whole: " + InPlaceRefusal(in_place));
    return kExitFailed;
  }
  // Refused for want of a tag before any decryption: a damaged container is
  // called damaged, as it is when a tag is given.
  const Outcome why = call.tag.empty() && call.source != "-"
                          ? lib::NoTagRefusal(outcome, call.source)
                          : outcome;
  const Failure failure =
      FailureOf(why, {verb, call.Source(), call.Destination(), call.tag});
  Complain(failure.message);
  return failure.status;
}

}  // namespace mirdcng::tool
