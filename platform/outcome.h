// Outcome: how a call of the library ended, with the precise cause and the
// operating system's reason, for code that needs more than the exports'
// result and result code (the mirdcng command names the cause in its
// messages: "cannot write 'out.EBS': No space left on device").
//
// Every layer below the exports reports through it, the platform's calls and
// the command's own platform (platform/command/) included: a call returns its
// Outcome and gives anything else through an out-parameter. The file exports
// turn it into their result and result code in one place (ResultCodeOf,
// fileops/call_frame.h), so that their contract stays exactly as
// mirdcng/mirdcng.h and mirdcng/result_codes.h state it.
#ifndef MIRDCNG_PLATFORM_OUTCOME_H_
#define MIRDCNG_PLATFORM_OUTCOME_H_

#include <cerrno>

namespace mirdcng {

enum class Cause {
  kDone,                   // the call did what it was asked
  kNullArgument,           // a path is null
  kSourceCannotOpen,       // the source cannot be opened for reading (error)
  kSourceNotRegular,       // the source is a FIFO, a device, a socket, a folder
  kSourceNoWriter,         // the source is a FIFO that no process writes to: a
                           // read would wait for ever, or find it empty (only
                           // the mirdcng command opens FIFOs); it was not read
  kSourceHeldForWriting,   // another program holds the source open for writing
                           // (only the mirdcng command asks); it was not read
  kSourceWritersUnasked,   // whether another program does cannot be asked, and
                           // the command was told to refuse such files (why)
  kSourceReadFailed,       // the source opened, but a read of it failed (error)
  kSourceChanged,          // the source was written while it was read: what was
                           // read may mix two versions of it
  kTooLarge,               // the source, or what would be written, is 2 GiB or more
  kTagTooLong,             // the tag is longer than 255 bytes
  kAlreadyEncrypted,       // the source (or an empty one's tag) begins with 0xDD
  kNothingToEncrypt,       // an empty source and an empty tag
  kNotEncrypted,           // the source is empty or does not begin with 0xDD
  kMalformed,              // a container that cannot be taken apart or decrypted
  kTagMismatch,            // the tag sealed inside is not the caller's
  kCipherFailed,           // a cipher call failed
  kOutOfMemory,            // a block the call needs could not be had
  kSpoolUnwritable,        // a stream to be read twice could not be copied into
                           // the temporary file it is read from (error)
  kDestinationNotRegular,  // the destination exists and is no regular file
  kDestinationUnwritable,  // the destination cannot be written in full (error)
  kDestinationChanged,     // its name led to another file by the time of the
                           // rename: nothing was replaced
  kFolderFailed,           // a folder of the mirdcng command's trees could not be
                           // opened, made or listed, or a name in it looked at
                           // or removed (error)
};

struct Outcome {
  Cause cause = Cause::kDone;
  // The operating system's reason, as an errno value, where the cause has one
  // (marked "error" above); 0 otherwise.
  int error = 0;

  bool done() const { return cause == Cause::kDone; }
};

// SystemFailure is `cause` (one marked "error" above) with the system's
// reason `error`, an errno value: EIO where the call that failed left none
// (a stream's flush that fails without saying why), so that such a failure
// always carries a reason.
[[nodiscard]] inline Outcome SystemFailure(Cause cause, int error) {
  return {cause, error != 0 ? error : EIO};
}

}  // namespace mirdcng

#endif  // MIRDCNG_PLATFORM_OUTCOME_H_
