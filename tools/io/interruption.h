// Ending the command on a signal (SIGINT, SIGTERM, SIGHUP; on Windows a
// console's Ctrl+C, Ctrl+Break or close) without leaving anything half done:
// once one arrives, no temporary is created and no in-place write begins;
// the in-place writes under way end, their files whole-new or put back; every
// temporary that exists is removed; and the process ends as the signal would
// have ended it (the shell sees 128 + its number). A signal that whoever
// started the command ignores stays ignored. Nothing survives SIGKILL: a kill
// can leave a temporary behind, or an in-place write cut short.
#ifndef MIRDCNG_TOOLS_IO_INTERRUPTION_H_
#define MIRDCNG_TOOLS_IO_INTERRUPTION_H_

namespace mirdcng::platform {
class ReplacementObserver;
}  // namespace mirdcng::platform

namespace mirdcng::tool {

// HandleInterruptions sets that up for the rest of the process, and returns
// the observer that every replacement the command begins must be given for
// it (null when no signal is handled). POSIX: it blocks the signals in the
// calling thread, whose threads inherit that, and handles them in a thread
// of their own; so it must be called before any other thread is started.
[[nodiscard]] platform::ReplacementObserver* HandleInterruptions();

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_INTERRUPTION_H_
