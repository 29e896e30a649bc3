// cat: each file, in turn, as the framework's hosts read it, through the library's own
// pipe, opened as create_cng77_pipe opens it; the pipe also says why a file was not
// decrypted. FILE is taken as it is: the .ebs naming rule belongs to the
// file functions. A file that the library's classification calls a whole
// container is written decrypted or not at all: never as its bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "mirdcng/result_codes.h"
#include "platform/command/standard_streams.h"
#include "tools/commands/commands.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/failure_messages.h"
#include "tools/io/input_files.h"
#include "tools/io/messages.h"
#include "tools/io/own_files.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {
namespace {

constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Served is what the pipe of one file that is no whole container holds, as
// the framework would read it: the file's own bytes. The pipe reads the
// caller's stream: it must go first.
struct Served {
  std::unique_ptr<zulpipe, decltype(&zulclose)> pipe{nullptr, &zulclose};
  int err = kResultOk;
};

Served OpenServed(std::FILE* file, const std::string& path) {
  Served served;
  // The stream stays ours, to be closed once the pipe is.
  served.pipe.reset(lib::ServeAsPipe(file, path.c_str(), served.err));
  return served;
}

// Changed says that `path` changed while cat read it, after part of it may
// have reached standard output.
int Changed(const std::string& path) {
  Complain(Quoted(path) +
           " changed while it was read: what reached standard output may mix two "
           "versions of it");
  return kExitFailed;
}

// CopyToStandardOutput writes everything the pipe reads to standard output,
// in large blocks straight from the pipe's reads.
int CopyToStandardOutput(const Served& served, const std::string& path) {
  PrepareDataOutput();
  // Plaintext passes through it: a buffer that is wiped as it goes.
  lib::ByteBuffer buffer(kCopyChunk);
  for (;;) {
    const long long got =
        zulread(served.pipe.get(), buffer.data(), static_cast<long long>(buffer.size()));
    if (got < 0) {
      Complain("cannot read " + Quoted(path));
      return kExitFailed;
    }
    if (got == 0) {
      return kExitOk;
    }
    if (const Outcome written =
            platform::WriteStandardOutput({buffer.data(), static_cast<std::size_t>(got)});
        !written.done()) {
      return OutputFailure(written.error);
    }
  }
}

// CatStandardInput writes what the framework would read of a file holding
// the bytes of standard input: read whole when it is a container, passed
// through as it comes when it is not.
int CatStandardInput(const Arguments& arguments) {
  lib::Source input = lib::Source::StandardInput(arguments.writers);
  const Outcome& opened = input.file().status();
  if (opened.cause == Cause::kSourceHeldForWriting) {
    Complain(HeldForWriting("standard input"));
    return kExitFailed;
  }
  if (opened.cause == Cause::kSourceWritersUnasked) {
    Complain(WritersUnasked("standard input", opened.error));
    return kExitFailed;
  }
  if (!input.file()) {
    Complain("cannot read standard input: " + SystemReason(opened.error));
    return kExitNoSource;
  }
  PrepareDataOutput();
  bool decrypted = false;
  const std::unique_ptr<lib::ChunkPump> pump = MakeThreadedPump();
  const Outcome outcome = lib::Serve(std::move(input), stdout, decrypted, pump.get());
  if (outcome.cause == Cause::kDestinationUnwritable) {
    return OutputFailure(outcome.error);
  }
  if (outcome.cause == Cause::kSourceChanged) {
    return Changed("standard input");
  }
  if (!outcome.done()) {
    Complain(
        "cannot decrypt standard input, which has the layout of an encrypted file: " +
        DecryptionRefusal(outcome) + "; nothing was written");
    return kExitFailed;
  }
  if (arguments.verbose) {
    Complain(decrypted
                 ? "decrypted standard input to standard output"
                 : "wrote standard input as it is: it is not a whole encrypted file");
  }
  return kExitOk;
}

// IsWhole reports whether the open `file` is a whole container by the
// library's classification. A pipe or FIFO, which cannot be read again, is
// looked at by no one: its bytes are served as they come.
bool IsWhole(platform::ReadableFile& file) {
  if (!file.AtPlaces()) {
    return false;
  }
  const lib::Kind kind = lib::Classify(file, lib::Depth::kLayout).kind;
  return kind == lib::Kind::kWhole || kind == lib::Kind::kDecrypts;
}

// Write writes what `served` holds of FILE `path`, which must end as it
// was when opened (`state`): a file that became a container meanwhile is
// one that changed.
int Write(const Served& served, const std::string& path, bool verbose, std::FILE* file,
          const std::optional<platform::FileState>& state) {
  int status = CopyToStandardOutput(served, path);
  if (status == kExitOk && state && platform::StateOf(file) != state) {
    status = Changed(path);
  }
  if (status == kExitOk && verbose) {
    Complain("wrote " + Quoted(path) + " as it is: it is not a whole encrypted file");
  }
  return status;
}

// CatWhole writes the plaintext of the whole container `file` (`path`), a
// chunk at a time once its tail has been checked; it must end in the state
// it was opened in.
int CatWhole(platform::ReadableFile file, const std::string& path, bool verbose) {
  PrepareDataOutput();
  bool decrypted = false;
  const std::unique_ptr<lib::ChunkPump> pump = MakeThreadedPump();
  const Outcome outcome =
      lib::Serve(lib::Source::Open(std::move(file), path), stdout, decrypted, pump.get());
  if (outcome.cause == Cause::kDestinationUnwritable) {
    return OutputFailure(outcome.error);
  }
  if (outcome.cause == Cause::kSourceReadFailed) {
    Complain("cannot read " + Quoted(path));
    return kExitFailed;
  }
  if (outcome.cause == Cause::kSourceChanged) {
    return Changed(path);
  }
  if (!outcome.done()) {
    Complain("cannot decrypt " + Quoted(path) +
             ", which has the layout of an encrypted file: " +
             DecryptionRefusal(outcome) + "; nothing was written");
    return kExitFailed;
  }
  if (verbose) {
    Complain("decrypted " + Quoted(path) + " to standard output");
  }
  return kExitOk;
}

// CatFile writes the file `path` ("-": standard input) as the framework
// reads it.
int CatFile(const std::string& path, const Arguments& arguments, const OwnFiles& own) {
  if (path == "-") {
    return CatStandardInput(arguments);
  }
  if (const char* what = own.WhichPath(path)) {
    Complain(OwnFileNote(Quoted(path), what));
    return kExitFailed;
  }
  int refused = kExitOk;
  platform::ReadableFile file = OpenServedFile(path, refused, arguments.writers);
  if (!file) {
    return refused;
  }
  // Taken before a byte of it was read.
  const std::optional<platform::FileState> state = file.state();
  const bool whole = IsWhole(file);
  if (whole) {
    return CatWhole(std::move(file), path, arguments.verbose);
  }
  // Handed to the pipe library as a host hands it the stream it opened.
  const platform::File stream = platform::StreamOf(std::move(file));
  if (!stream) {
    Complain("cannot open " + Quoted(path) + " as a stream");
    return kExitFailed;
  }
  const Served served = OpenServed(stream.get(), path);
  if (served.pipe != nullptr) {
    return Write(served, path, arguments.verbose, stream.get(), state);
  }
  if (served.err == kResultEmptyPlaintext) {
    if (arguments.verbose) {
      Complain(Quoted(path) + " decrypts to nothing");
    }
    return kExitOk;
  }
  Complain("cannot open " + Quoted(path) + " as a pipe: out of memory");
  return kExitFailed;
}

}  // namespace

int RunCat(const Arguments& arguments) {
  int status = kExitOk;
  const OwnFiles own = OwnFiles::Of(arguments);
  for (const std::string& path : arguments.paths) {
    status = std::max(status, CatFile(path, arguments, own));
    if (platform::StandardOutputFailing()) {
      break;  // said once: nothing more reaches standard output
    }
  }
  return status;
}

}  // namespace mirdcng::tool
