// encrypt and decrypt of one file, or of standard input or output: the file
// exports' own call, taken through tools/library_calls/library.h so that a failure is
// told by its precise cause. Paths are taken as named, or with --host-names
// under the .ebs naming rule, as a host's call takes them; messages name the
// paths used.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/command/terminal.h"
#include "tools/commands/commands.h"
#include "tools/commands/file_call.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/destinations.h"
#include "tools/io/failure_messages.h"
#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/io/own_files.h"
#include "tools/io/replacing.h"
#include "tools/io/tag_source.h"
#include "tools/library_calls/library.h"
#include "tools/many/progress.h"

namespace mirdcng::tool {
namespace {

// SizeOf is the size of the file `path` for the progress line; 0 when unknown.
std::uint64_t SizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(SystemPathOf(path), error);
  return error ? 0 : size;
}

// Refused reports, with a message, a DST that may not be written: one that
// is not a regular file, or another existing file unless --force.
bool Refused(const Call& call) {
  if (const std::string kind = NotAFile(call.destination); !kind.empty()) {
    Complain("cannot write " + call.Destination() + ": it is " + kind +
             (kind == "a folder" ? "; to write into a folder, give -o " +
                                       Quoted(call.arguments.destination)
                                 : ""));
    return true;
  }
  // Standard input is no file that DST could be: any DST there is another.
  const bool another = call.source == "-"
                           ? platform::IdentityOf(call.destination.c_str()).has_value()
                           : ReplacesAnother(call.source, call.destination);
  if (!call.arguments.force && another) {
    Complain(call.Destination() + " already exists; give --force to replace it");
    return true;
  }
  // Sealing in place needs no --force, but a file with other names does.
  const std::string links =
      LinkRefusal(call.arguments, call.destination, call.Destination());
  if (!links.empty()) {
    Complain(links);
  }
  return !links.empty();
}

// Direction is what a call of encrypt or decrypt does, and its words.
struct Direction {
  bool sealing;
  const char* verb;  // "encrypt"
  const char* done;  // "encrypted"
};

// SourceOf is SRC as the library takes it: the file, or standard input,
// which is complained about when it cannot be had (nothing then).
std::optional<lib::Source> SourceOf(const Call& call) {
  if (call.source != "-") {
    return lib::Source::Named(call.source, call.arguments.writers);
  }
  lib::Source input = lib::Source::StandardInput(call.arguments.writers);
  const Outcome& opened = input.file().status();
  if (!input.file() && opened.cause != Cause::kSourceHeldForWriting &&
      opened.cause != Cause::kSourceWritersUnasked) {
    Complain("cannot read standard input: " + SystemReason(opened.error));
    return std::nullopt;
  }
  return input;
}

// MarkedKind is what the file `path`, refused as beginning with the marker,
// is by the one classification: nothing when it decrypts (it is sealed
// already) or cannot be looked at again.
std::optional<lib::Kind> MarkedKind(const std::string& path, lib::ChunkPump& pump) {
  platform::ReadableFile opened = platform::OpenDenyingWriters(path.c_str());
  if (!opened) {
    return std::nullopt;
  }
  const lib::Classification found = lib::Classify(opened, lib::Depth::kDecryption, &pump);
  return found.kind == lib::Kind::kCutShort || found.kind == lib::Kind::kWhole
             ? std::optional(found.kind)
             : std::nullopt;
}

// MarkedChoiceOf is what a seal does with a file that begins with the
// marker: --seal-marked vouches for one that does not decrypt; one that
// decrypts is sealed already, and no seal stacks on it. Standard input
// cannot be looked at twice: the word is taken as given.
lib::MarkedChoice MarkedChoiceOf(const Direction& direction, const Call& call,
                                 lib::ChunkPump& pump) {
  const Arguments& arguments = call.arguments;
  return direction.sealing && (arguments.seal_encrypted ||
                               (arguments.seal_marked &&
                                (call.source == "-" || MarkedKind(call.source, pump))))
             ? lib::MarkedChoice::kSealAsItIs
             : lib::MarkedChoice::kRefuse;
}

// RefusedSealed says why a file that decrypts was not sealed, when
// --seal-marked asked to seal what begins with the marker (as mirdcng_seal
// does): the hint names what forces it, in the command and in the build.
bool RefusedSealed(const Call& call, lib::ChunkPump& pump) {
  if (!call.arguments.seal_marked || call.source == "-") {
    return false;
  }
  platform::ReadableFile opened = platform::OpenDenyingWriters(call.source.c_str());
  if (!opened || lib::Classify(opened, lib::Depth::kDecryption, &pump).kind !=
                     lib::Kind::kDecrypts) {
    return false;
  }
  Complain("did not encrypt " + call.Source() +
           ": it is an encrypted file that decrypts already; give --seal-encrypted "
           "(SEAL_ENCRYPTED in mirdcng_seal) to seal it again as it is");
  return true;
}

// OwnSource says, and complains, when SRC is one of the command's own files
// (the output, the tag file, a list): reading it would read what it writes.
bool OwnSource(const Call& call) {
  const char* own =
      call.source == "-" ? nullptr : OwnFiles::Of(call.arguments).WhichPath(call.source);
  if (own != nullptr) {
    Complain(OwnFileNote(call.Source(), own));
  }
  return own != nullptr;
}

// ExplainedSealRefusal names why an encrypted SRC was not sealed, when the
// file can be looked at again; standard input keeps the library's words.
bool ExplainedSealRefusal(const Call& call, lib::ChunkPump& pump) {
  if (call.source == "-") {
    return false;
  }
  if (const std::optional<lib::Kind> kind = MarkedKind(call.source, pump)) {
    Complain("did not encrypt " + call.Source() + ": " + MarkedRefusal(*kind));
    return true;
  }
  return RefusedSealed(call, pump);
}

// Transform runs `direction` from `from` into `to`, streaming through `pump`.
Outcome Transform(const Direction& direction, const Call& call, lib::Source from,
                  const lib::Sink& to, lib::ChunkPump& pump) {
  if (!direction.sealing) {
    return lib::Unseal(std::move(from), to, call.tag.c_str(), &pump);
  }
  const lib::IvChoice iv =
      call.arguments.reproducible ? lib::IvChoice::kDerived : lib::IvChoice::kRandom;
  return lib::Seal(std::move(from), to, call.tag.c_str(), iv,
                   MarkedChoiceOf(direction, call, pump), &pump);
}

// SinkOf is DST as the call writes it: standard output ("-"), or the file,
// replaced as the options say, its report in `in_place`.
lib::Sink SinkOf(const Call& call, lib::DestinationReport& in_place) {
  if (call.destination == "-") {
    return lib::Sink::Stream(stdout);
  }
  return lib::Sink::Named(call.destination)
      .Keeping(KeptOf(call.arguments))
      .InPlace(InPlacePolicyOf(call.arguments, in_place))
      .Observed(call.arguments.observer);
}

// Convert runs `direction` from SRC to DST, either of which may be standard
// input or output ("-"): a file destination is replaced whole or not at all;
// a large file shows its bytes on the progress line as they move.
int Convert(const Direction& direction, const Call& call) {
  const bool to_output = call.destination == "-";
  if (to_output) {
    PrepareDataOutput();
  } else if (Refused(call)) {
    return kExitFailed;
  }
  if (OwnSource(call)) {
    return kExitFailed;
  }
  std::optional<lib::Source> from = SourceOf(call);
  if (!from) {
    return kExitNoSource;
  }
  const bool files = call.source != "-" && !to_output;
  const std::uint64_t size = files ? SizeOf(call.source) : 0;
  Progress progress(files && ShowsProgress(call.arguments.progress, 1, size), 1, size);
  const std::unique_ptr<lib::ChunkPump> pump =
      MakeThreadedPump([&progress](std::uint64_t count) { progress.Moving(count); });
  lib::DestinationReport in_place;
  const lib::Sink to = SinkOf(call, in_place);
  Outcome outcome = Transform(direction, call, std::move(*from), to, *pump);
  if (outcome.cause == Cause::kAlreadyEncrypted && ExplainedSealRefusal(call, *pump)) {
    return kExitFailed;
  }
  // An empty file and no tag: nothing to seal, and sealed it would open as
  // no pipe at all; a build's step asks for it as it is.
  if (outcome.cause == Cause::kNothingToEncrypt && call.arguments.copy_empty && files) {
    return Finish(lib::Copy(lib::Source::Named(call.source, call.arguments.writers), to),
                  "copy", "copied", call, "as it is into " + call.Destination(),
                  in_place);
  }
  if (to_output && outcome.cause == Cause::kDestinationUnwritable) {
    return OutputFailure(outcome.error);
  }
  return Finish(outcome, direction.verb, direction.done, call,
                to_output ? "to standard output" : "into " + call.Destination(),
                in_place);
}

// RunOne runs encrypt or decrypt from SRC to DST.
int RunOne(const Direction& direction, const Arguments& arguments) {
  const Tag tag = TagOf(arguments);
  if (tag.status != kExitOk) {
    return tag.status;
  }
  // The naming rule, on request, for what names a file.
  const auto used = [&arguments](const std::string& path) {
    return arguments.host_names && path != "-" ? lib::ApplyNamingRule(path) : path;
  };
  return Convert(direction, Call{arguments, used(arguments.source),
                                 used(arguments.destination), tag.text.value_or("")});
}

// SealsToTerminal reports, with a message, an encrypted file bound for a
// terminal, where it is of no use and may upset it; --force writes it all
// the same. Plaintext (decrypt to "-") passes, as text for a reader.
bool SealsToTerminal(const Arguments& arguments) {
  if (arguments.destination != "-" || arguments.force ||
      !platform::IsTerminal(platform::StandardStream::kOutput)) {
    return false;
  }
  Complain(
      "will not write an encrypted file to a terminal; redirect standard output, or give "
      "--force");
  return true;
}

}  // namespace

int RunEncrypt(const Arguments& arguments) {
  if (arguments.ManyFiles()) {
    return RunEncryptMany(arguments);
  }
  return SealsToTerminal(arguments) ? kExitFailed
                                    : RunOne({true, "encrypt", "encrypted"}, arguments);
}

int RunDecrypt(const Arguments& arguments) {
  return arguments.ManyFiles() ? RunDecryptMany(arguments)
                               : RunOne({false, "decrypt", "decrypted"}, arguments);
}

}  // namespace mirdcng::tool
