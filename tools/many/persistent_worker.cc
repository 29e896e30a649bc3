#include "tools/many/persistent_worker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string_view>
#include <utility>

#include "platform/command/descriptors.h"
#include "platform/command/standard_streams.h"
#include "platform/command/text_file.h"
#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/many/work_messages.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {
namespace {

// Contents reads `file` from where its reading stands to its end; nothing
// when it cannot.
std::optional<std::string> Contents(platform::ReadableFile file) {
  std::string text;
  std::uint8_t chunk[1 << 14];
  for (;;) {
    std::size_t got = 0;
    if (!file.Read(chunk, got).done()) {
      return std::nullopt;
    }
    text.append(reinterpret_cast<const char*>(chunk), got);
    if (got < sizeof chunk) {
      return text;
    }
  }
}

// Escapes says whether the output `path` may be written outside the
// action's working folder: by an absolute path, or through "..", which a
// link on the way could take anywhere.
bool Escapes(const std::string& path) {
  const std::filesystem::path named = PathOf(path);
  return named.has_root_name() || named.has_root_directory() ||
         std::ranges::find(named, "..") != named.end();
}

// WrittenPaths is what the parsed `arguments` write to: DST, the folder of
// -o, or with -i each PATH (and the base its listed names are read below).
std::vector<std::string> WrittenPaths(const Arguments& arguments) {
  std::vector<std::string> outputs{arguments.output_dir};
  if (arguments.destination != "-") {
    outputs.push_back(arguments.destination);
  }
  if (arguments.in_place) {
    outputs.insert(outputs.end(), arguments.paths.begin(), arguments.paths.end());
    outputs.push_back(arguments.relative_to);
  }
  return outputs;
}

// ActionRefusal says why the command line of one of Bazel's actions must
// not run: an argument that a NUL would cut short where it becomes a C
// string, or an output outside the action's folder. Nothing when it may.
std::optional<std::string> ActionRefusal(const CommandLine& line) {
  std::vector<const char*> words{"mirdcng"};
  for (const std::string& word : line) {
    if (word.find('\0') != std::string::npos) {
      return "the argument " + Quoted(word) +
             " holds a NUL byte, which no argument can hold";
    }
    words.push_back(word.c_str());
  }
  const Invocation invocation =
      ParseCommandLine(static_cast<int>(words.size()), words.data());
  if (invocation.run == nullptr) {
    return std::nullopt;  // a wrong command line, which the command itself says
  }
  for (const std::string& output : WrittenPaths(invocation.arguments)) {
    if (!output.empty() && Escapes(output)) {
      return "the output " + Quoted(output) +
             " is absolute or holds '..': an action writes below its working folder "
             "alone";
    }
  }
  return std::nullopt;
}

// RunAction runs the command line of one of Bazel's actions through `run`,
// or refuses it (said) with kExitUsage.
int RunAction(const RunCommandLine& run, const CommandLine& line) {
  if (const std::optional<std::string> refusal = ActionRefusal(line)) {
    Complain(*refusal);
    return kExitUsage;
  }
  return run(line);
}

// Guarded runs `line`; out of memory, it fails as main would.
int Guarded(const RunCommandLine& run, const CommandLine& line) {
  try {
    return RunAction(run, line);
  } catch (const std::bad_alloc&) {
    platform::WriteStandardError("mirdcng: out of memory\n");
    return kExitFailed;
  }
}

// RunInto runs `line` with standard output and error pointed at `spool`;
// nothing, `why` saying why, when they cannot be.
std::optional<int> RunInto(const RunCommandLine& run, const CommandLine& line,
                           const platform::WritableFile& spool, Outcome& why) {
  const platform::Redirection out(platform::StandardStream::kOutput, spool);
  const platform::Redirection err(platform::StandardStream::kError, spool);
  why = !out.status().done() ? out.status() : err.status();
  if (!why.done()) {
    return std::nullopt;
  }
  return Guarded(run, line);
}

// Caught runs `line` with standard output and error going into an unnamed
// spool, and returns its status, with what they got in `output`.
int Caught(const RunCommandLine& run, const CommandLine& line, std::string& output) {
  platform::WritableFile spool;
  Outcome why = platform::OpenSpool(spool);
  const std::optional<int> status =
      why.done() ? RunInto(run, line, spool, why) : std::nullopt;
  if (!status) {
    output =
        "mirdcng: cannot hold what the command says: " + SystemReason(why.error) + "\n";
    return kExitFailed;
  }
  output = Contents(platform::ReadSpool(std::move(spool)))
               .value_or("mirdcng: cannot read what the command said\n");
  return *status;
}

// Answer writes `response` out whole. False, with a message said, when it
// cannot.
bool Answer(platform::WritableFile& responses, const WorkResponse& response) {
  const std::string bytes = DelimitedWorkResponse(response);
  const Outcome written = responses.Write(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (written.done()) {
    return true;
  }
  Complain("cannot answer Bazel's request: " + SystemReason(written.error));
  return false;
}

// ServeAsWorker serves the requests on standard input and output, which are
// the protocol's alone meanwhile: the command lines it runs read the null
// device, and write into their responses.
int ServeAsWorker(const RunCommandLine& run) {
  platform::ReadableFile requests = platform::StandardInput();
  Outcome ready = requests.status();
  platform::WritableFile responses;
  if (ready.done()) {
    ready = platform::DuplicateStandardOutput(responses);
  }
  if (ready.done()) {
    ready = platform::InputFromNullDevice();
  }
  if (!ready.done()) {
    Complain("cannot serve as a persistent worker: " + SystemReason(ready.error));
    return kExitFailed;
  }
  return ServeWorkRequests(requests, responses, run);
}

}  // namespace

int ServeWorkRequests(platform::ReadableFile& requests, platform::WritableFile& responses,
                      const RunCommandLine& run) {
  WorkRequest request;
  for (;;) {
    switch (ReadWorkRequest(requests, request)) {
      case RequestRead::kEnd:
        return kExitOk;
      case RequestRead::kMalformed:
        Complain("a request from Bazel is malformed or cut short");
        return kExitFailed;
      case RequestRead::kRequest:
        break;
    }
    WorkResponse response;
    response.request_id = request.request_id;
    response.exit_code = Caught(run, request.arguments, response.output);
    if (!Answer(responses, response)) {
      return kExitFailed;
    }
  }
}

std::optional<CommandLine> ReadArgumentsFile(const std::string& path) {
  std::string text;
  if (const Outcome read = platform::ReadTextFile(path.c_str(), text); !read.done()) {
    Complain("cannot read the argument file " + Quoted(path) + ": " +
             SystemReason(read.error));
    return std::nullopt;
  }
  CommandLine line;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    line.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return line;
}

std::optional<int> RunBazelForm(int argc, const char* const* argv,
                                const RunCommandLine& run) {
  if (argc != 2) {
    return std::nullopt;
  }
  const std::string_view word = argv[1];
  if (word == "--persistent_worker") {
    return ServeAsWorker(run);
  }
  if (word.size() < 2 || word.front() != '@') {
    return std::nullopt;
  }
  const std::optional<CommandLine> line = ReadArgumentsFile(std::string(word.substr(1)));
  return line ? RunAction(run, *line) : kExitUsage;
}

}  // namespace mirdcng::tool
