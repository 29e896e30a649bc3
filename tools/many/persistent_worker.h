// The command as Bazel runs it for a rule's actions (bazel/seal.bzl): each
// action's command line in a file, `mirdcng @FILE`, one argument a line (the
// "multiline" format of Bazel's parameter files); or many actions served by
// one process, a persistent worker started as `mirdcng --persistent_worker`,
// which reads Bazel's requests on its standard input and answers each on its
// standard output (tools/many/work_messages.h). A request is one command
// line, run as `mirdcng ARGUMENTS...` runs it, so that its results are those
// of a process of its own, byte for byte; its response holds its exit status
// and what it wrote. A failed request is that action's failure, and the
// worker goes on to the next; it ends at the end of its standard input.
// In both forms, a command line with an argument that holds a NUL byte, or
// an output that is an absolute path or holds "..", is refused unrun
// (kExitUsage, said): an action writes below its working folder alone.
#ifndef MIRDCNG_TOOLS_MANY_PERSISTENT_WORKER_H_
#define MIRDCNG_TOOLS_MANY_PERSISTENT_WORKER_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/readable_file.h"
#include "platform/files/writable_file.h"

namespace mirdcng::tool {

// A command line, the program's name left out, and what runs one: it
// returns the exit status, and writes what the command says on standard
// output and error.
using CommandLine = std::vector<std::string>;
using RunCommandLine = std::function<int(const CommandLine&)>;

// RunBazelForm runs `argv` through `run` when it is one of the two forms
// above, and returns its exit status; nothing for any other command line.
std::optional<int> RunBazelForm(int argc, const char* const* argv,
                                const RunCommandLine& run);

// ServeWorkRequests answers the requests read from `requests` on
// `responses` until the requests end (0), each command line run through
// `run` with standard output and error caught into its response. It stops
// with kExitFailed at a malformed request or a response it cannot write,
// saying so on standard error (Bazel's log of the worker).
int ServeWorkRequests(platform::ReadableFile& requests, platform::WritableFile& responses,
                      const RunCommandLine& run);

// ReadArgumentsFile is the command line in the file `path`, one argument a
// line; nothing, with a message said, when it cannot be read.
std::optional<CommandLine> ReadArgumentsFile(const std::string& path);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_MANY_PERSISTENT_WORKER_H_
