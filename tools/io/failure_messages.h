// What the mirdcng command says when a file call of the library did not work:
// the precise cause the library recorded (its Outcome), with the
// system's reason where there is one, and the exit status it ends with.
#ifndef MIRDCNG_TOOLS_IO_FAILURE_MESSAGES_H_
#define MIRDCNG_TOOLS_IO_FAILURE_MESSAGES_H_

#include <string>

#include "tools/library_calls/library.h"

namespace mirdcng::tool {

// FileCall names what a failed call was asked to do, for its message.
struct FileCall {
  const char* verb;         // "encrypt" or "decrypt"
  std::string source;       // as the message names it
  std::string destination;  // as the message names it
  std::string tag;          // the caller's tag, empty for none
};

// Failure is a message for standard error and the exit status.
struct Failure {
  std::string message;
  int status;
};

// FailureOf describes the outcome of `call`, which did not work.
Failure FailureOf(const Outcome& outcome, const FileCall& call);

// HeldForWriting says that the source `source` (quoted) was refused, unread,
// because another program holds it open for writing.
std::string HeldForWriting(const std::string& source);

// WritersUnasked says that the source `source` (quoted) was refused, unread,
// because whether another program writes it cannot be asked (`why`, a
// platform::Unasked) and --require-writer-check was given.
std::string WritersUnasked(const std::string& source, int why);

// UnaskedNotice is the run's one line about the files that `check` met
// whose writers could not be asked, and so had the change check alone;
// empty when there were none.
std::string UnaskedNotice(const platform::WriterCheck& check);

// MarkedRefusal says why encrypt refuses a file that begins with the byte
// 0xDD but is no encrypted file that decrypts (`kind`: kCutShort or kWhole),
// after "did not encrypt SOURCE: ". The format cannot tell a damaged
// encrypted file from a plain file that begins so, and sealing the one would
// bury the other: the message names both, and the option that settles it.
std::string MarkedRefusal(lib::Kind kind);

// CarriageReturnNote is a note for a tag that does not match, when the tag
// given ends in a carriage return, which a text from another system may
// carry without showing it; empty otherwise.
std::string CarriageReturnNote(const std::string& tag);

// DecryptionRefusal says why a file that has the layout of an encrypted one
// was not decrypted, as `outcome` (from the stream factory) records it.
std::string DecryptionRefusal(const Outcome& outcome);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_FAILURE_MESSAGES_H_
