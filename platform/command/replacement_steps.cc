// The command's replacement steps that are the same on every system.
#include "platform/command/replacement_steps.h"

namespace mirdcng::platform {

Replacement ReplacementSteps::OnlyExisting(Replacement replacement) {
  const Replacement::State state = replacement.state_;
  if (!replacement.identity_ && (state == Replacement::State::kReady ||
                                 state == Replacement::State::kNoTemporary)) {
    replacement.Refuse({Cause::kDestinationChanged, 0});
  }
  return replacement;
}

}  // namespace mirdcng::platform
