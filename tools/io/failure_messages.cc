/*
 * Turns a failed library call's Outcome into the command's message and exit status. FailureOf
 * splits the causes between FailureText and SourceRefusal, and TagMismatch words a failed tag
 * check. The remaining functions give texts that other files reuse: the writer-check refusals, the
 * run's unasked notice, the 0xDD refusals, the carriage-return note, and decrypt's refusals, which
 * borrow SourceRefusal with an empty FileCall. All of these are pure string building and keep no
 * state.
 */
#include "tools/io/failure_messages.h"

#include <cerrno>

#include "mirdcng/result_codes.h"
#include "tools/io/messages.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {
namespace {

std::string WithReason(const std::string& what, int error) {
  // An error of 0 means no system reason is known, and the text goes without a colon.
  return error != 0 ? what + ": " + SystemReason(error) : what;
}

// Why the source was refused, after "did not encrypt/decrypt SOURCE: ".
std::string SourceRefusal(Cause cause, const FileCall& call) {
  switch (cause) {
    case Cause::kTooLarge:
      return "it is too large: files stay below 2 GiB, tag and header included";
    case Cause::kTagTooLong:
      return "the tag is longer than 255 bytes";
    case Cause::kAlreadyEncrypted:
      // The tag is named only when the caller's tag itself begins with the container marker, since
      // an empty source with such a tag would start that way.
      return !call.tag.empty() &&
                     static_cast<unsigned char>(call.tag[0]) == kContainerMarker
                 ? "it is already encrypted: it (or, when it is empty, its tag) begins "
                   "with the byte 0xDD"
                 : "it is already encrypted: it begins with the byte 0xDD";
    case Cause::kNothingToEncrypt:
      return "it is empty and no tag was given";
    case Cause::kNotEncrypted:
      return "it is not an encrypted file: it is empty or does not begin with the byte "
             "0xDD";
    case Cause::kMalformed:
      return "it is damaged: its layout is incomplete or it does not decrypt";
    case Cause::kOutOfMemory:
      return "out of memory";
    case Cause::kSourceChanged:
      // Standard output is recognised by its display name; bytes already sent there cannot be
      // taken back, unlike a file that was never written.
      return call.destination == "standard output"
                 ? "it changed while it was read; what reached standard output may mix "
                   "two versions of it"
                 : "it changed while it was read; nothing was written";
    default:
      return "the cipher failed";
  }
}

// The tag check failed: say whether a tag is missing or wrong.
std::string TagMismatch(const FileCall& call) {
  // An empty tag means none was given, so the hint is to supply one; a tag that was given is
  // wrong, and may carry an unseen trailing CR.
  return call.tag.empty() ? "the tag is wrong: " + call.source +
                                " was sealed with a tag; give it with --tag"
                          : "the tag is wrong for " + call.source +
                                "; nothing was written" + CarriageReturnNote(call.tag);
}

// The message for a failed call, without the command's name.
std::string FailureText(const Outcome& outcome, const FileCall& call) {
  switch (outcome.cause) {
    case Cause::kSourceCannotOpen:
      return WithReason("cannot open " + call.source, outcome.error);
    case Cause::kSourceNotRegular:
      return "cannot open " + call.source + ": it is not a regular file";
    case Cause::kSourceNoWriter:
      return "cannot open " + call.source + ": it is a FIFO that no process writes to";
    case Cause::kSourceHeldForWriting:
      return HeldForWriting(call.source);
    case Cause::kSourceWritersUnasked:
      return WritersUnasked(call.source, outcome.error);
    case Cause::kSourceReadFailed:
      return WithReason("cannot read " + call.source, outcome.error);
    case Cause::kSpoolUnwritable:
      return WithReason(
          "cannot copy " + call.source + " into a temporary file to read it again",
          outcome.error);
    case Cause::kTagMismatch:
      return TagMismatch(call);
    case Cause::kDestinationNotRegular:
      return "cannot write " + call.destination + ": it is not a regular file";
    case Cause::kDestinationChanged:
      return "did not write " + call.destination +
             ": another file took its name while it was written; it was left alone";
    case Cause::kDestinationUnwritable:
      // EEXIST: every name tried for the temporary beside it was taken.
      return outcome.error == EEXIST
                 ? "cannot write " + call.destination +
                       ": no free name for a temporary file beside it"
                 : WithReason("cannot write " + call.destination, outcome.error);
    default:
      // Every other cause is a refusal of the source itself, phrased as "did not encrypt SOURCE:
      // reason".
      return std::string("did not ") + call.verb + " " + call.source + ": " +
             SourceRefusal(outcome.cause, call);
  }
}

}  // namespace

Failure FailureOf(const Outcome& outcome, const FileCall& call) {
  // The result code the file export would give picks the exit status: the two
  // share their values.
  const int code = ResultCodeOf(outcome.cause);
  // For example, a tag mismatch exits with kExitWrongTag (5), a source that cannot be read exits
  // with kExitNoSource (3), and any other cause exits with kExitFailed (1).
  const int status = code == kResultSourceUnreadable ? kExitNoSource
                     : code == kResultTagMismatch    ? kExitWrongTag
                                                     : kExitFailed;
  return {FailureText(outcome, call), status};
}

std::string HeldForWriting(const std::string& source) {
  return source + " is open for writing by another program; nothing was written";
}

namespace {

// UnaskedReason says why the system cannot tell who writes a file.
const char* UnaskedReason(platform::Unasked why) {
  switch (why) {
    case platform::Unasked::kAnotherOwner:
      return "another user's file: only its owner or a process with CAP_LEASE may ask";
    case platform::Unasked::kNoLeases:
      return "a file system that grants no lease";
    case platform::Unasked::kLayered:
      return "a layered file system, whose lower layers' writers go unseen";
    case platform::Unasked::kRemote:
      return "a network or user-space file system, whose other writers go unseen";
    // kNone, and any value outside the listed kinds, gives empty text.
    case platform::Unasked::kNone:
      break;
  }
  return "";
}

}  // namespace

std::string WritersUnasked(const std::string& source, int why) {
  // `why` arrives as the int that the Outcome's error field carried, and is read back as a
  // platform::Unasked.
  return "whether another program writes " + source + " cannot be asked (" +
         UnaskedReason(static_cast<platform::Unasked>(why)) +
         "), and --require-writer-check refuses it; nothing was written";
}

std::string UnaskedNotice(const platform::WriterCheck& check) {
  std::uint64_t total = 0;
  std::string reasons;
  for (const platform::Unasked why : platform::kUnaskedKinds) {
    // Only kinds with a nonzero count join the list, in the order kUnaskedKinds gives, separated
    // by "; ".
    if (const std::uint64_t count = check.count(why); count != 0) {
      total += count;
      reasons += (reasons.empty() ? "" : "; ") + std::to_string(count) + ": " +
                 UnaskedReason(why);
    }
  }
  if (total == 0) {
    return "";
  }
  // For example, two files on a network file system give "2 files were read ... writing them (2: a
  // network or user-space file system, ...)".
  return std::to_string(total) + (total == 1 ? " file was" : " files were") +
         " read with the change check alone, since the system cannot tell whether "
         "another program was writing " +
         (total == 1 ? "it (" : "them (") + reasons +
         "); --require-writer-check refuses such files";
}

std::string MarkedRefusal(lib::Kind kind) {
  // Any kind other than kCutShort gets the whole-layout wording.
  return std::string(
             kind == lib::Kind::kCutShort
                 ? "it begins with the byte 0xDD but is not a whole encrypted "
                   "file: either an encrypted file cut short, or a plain file "
                   "that the format cannot tell from one (the framework serves it "
                   "as it is)"
                 : "it has the layout of an encrypted file but does not decrypt: "
                   "either a damaged encrypted file, or a plain file that the "
                   "format cannot tell from one (the framework refuses it)") +
         "; give --seal-marked to encrypt it as it is";
}

std::string CarriageReturnNote(const std::string& tag) {
  // Only the final byte is checked, so "abc\r" gets the note and "ab\rc" does not.
  return !tag.empty() && tag.back() == '\r'
             ? " (the tag given ends in a carriage return, CR, which a terminal does "
               "not show)"
             : "";
}

std::string DecryptionRefusal(const Outcome& outcome) {
  switch (outcome.cause) {
    case Cause::kSourceCannotOpen:
    case Cause::kSourceReadFailed:
      return WithReason("it cannot be read", outcome.error);
    case Cause::kSourceChanged:
      return "it changed while it was read";
    case Cause::kSpoolUnwritable:
      return WithReason("it cannot be copied into a temporary file to be read again",
                        outcome.error);
    case Cause::kTooLarge:
    case Cause::kMalformed:
    case Cause::kOutOfMemory:
      // An empty FileCall is enough here, because SourceRefusal reads the tag only for
      // kAlreadyEncrypted and the destination only for kSourceChanged, and neither reaches this
      // case.
      return SourceRefusal(outcome.cause, FileCall{});
    default:
      return "the cipher failed";
  }
}

}  // namespace mirdcng::tool
