#include "tools/many/persistent_worker.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>

#include "tools/io/messages.h"
#include "tools/io/native_path.h"
#include "tools/many/work_messages.h"
#include "tools/parsing/command_line.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mirdcng::tool {
namespace {

#if defined(_WIN32)
int Dup(int descriptor) { return _dup(descriptor); }
int Dup2(int descriptor, int onto) { return _dup2(descriptor, onto); }
void Close(int descriptor) { _close(descriptor); }
int OpenNull() { return _open("NUL", _O_RDONLY | _O_BINARY); }
std::FILE* Stream(int descriptor, const char* mode) { return _fdopen(descriptor, mode); }
#else
int Dup(int descriptor) { return dup(descriptor); }
int Dup2(int descriptor, int onto) { return dup2(descriptor, onto); }
void Close(int descriptor) { close(descriptor); }
int OpenNull() { return open("/dev/null", O_RDONLY | O_NOCTTY); }
std::FILE* Stream(int descriptor, const char* mode) { return fdopen(descriptor, mode); }
#endif

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Redirection points the descriptor `target` at `to` while it lives, and
// back at what it was after.
class Redirection {
 public:
  Redirection(int target, int to) : target_(target), saved_(Dup(target)) {
    if (saved_ >= 0 && Dup2(to, target_) < 0) {
      Close(saved_);
      saved_ = -1;
    }
  }
  ~Redirection() {
    if (saved_ >= 0) {
      Dup2(saved_, target_);
      Close(saved_);
    }
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  bool Holds() const { return saved_ >= 0; }

 private:
  int target_;
  int saved_;
};

// Contents reads `file` from its start to its end; nothing when it cannot.
std::optional<std::string> Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[1 << 14];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) != 0;) {
    text.append(buffer, got);
  }
  return std::ferror(file) == 0 ? std::optional<std::string>(text) : std::nullopt;
}

// Escapes says whether the output `path` may be written outside the
// action's working folder: by an absolute path, or through "..", which a
// link on the way could take anywhere.
bool Escapes(const std::string& path) {
  const std::filesystem::path named = PathOf(path);
  return named.has_root_name() || named.has_root_directory() ||
         std::ranges::find(named, "..") != named.end();
}

// Outputs is what the parsed `arguments` write to: DST, the folder of -o,
// or with -i each PATH (and the base its listed names are read below).
std::vector<std::string> Outputs(const Arguments& arguments) {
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
  for (const std::string& output : Outputs(invocation.arguments)) {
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
    std::fputs("mirdcng: out of memory\n", stderr);
    return kExitFailed;
  }
}

// Caught runs `line` with standard output and error going into an unnamed
// temporary file, and returns its status, with what they got in `output`.
int Caught(const RunCommandLine& run, const CommandLine& line, std::string& output) {
  const File file(std::tmpfile());
  const int error = errno;
  std::fflush(stdout);
  std::fflush(stderr);
  int status = kExitFailed;
  {
    const Redirection out(1, file ? fileno(file.get()) : -1);
    const Redirection err(2, file ? fileno(file.get()) : -1);
    if (!file || !out.Holds() || !err.Holds()) {
      output = "mirdcng: cannot hold what the command says: " +
               SystemReason(file ? errno : error) + "\n";
      return kExitFailed;
    }
    status = Guarded(run, line);
    std::fflush(stdout);
    std::fflush(stderr);
  }
  std::clearerr(stdout);  // a failed write was this request's alone
  output = Contents(file.get()).value_or("mirdcng: cannot read what the command said\n");
  return status;
}

// Answer writes `response` out whole. False, with a message said, when it
// cannot.
bool Answer(std::FILE* responses, const WorkResponse& response) {
  const std::string bytes = DelimitedWorkResponse(response);
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), responses) == bytes.size() &&
      std::fflush(responses) == 0) {
    return true;
  }
  Complain("cannot answer Bazel's request: " + SystemReason(errno));
  return false;
}

// ServeAsWorker serves the requests on standard input and output, which are
// the protocol's alone meanwhile: the command lines it runs read the null
// device, and write into their responses.
int ServeAsWorker(const RunCommandLine& run) {
  const File requests(Stream(Dup(0), "rb"));
  const File responses(Stream(Dup(1), "wb"));
  const int null = OpenNull();
  const bool ready = requests && responses && null >= 0 && Dup2(null, 0) >= 0;
  const int error = errno;
  if (null >= 0) {
    Close(null);
  }
  if (!ready) {
    Complain("cannot serve as a persistent worker: " + SystemReason(error));
    return kExitFailed;
  }
  return ServeWorkRequests(requests.get(), responses.get(), run);
}

}  // namespace

int ServeWorkRequests(std::FILE* requests, std::FILE* responses,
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
  const File file(std::fopen(path.c_str(), "rb"));
  std::optional<std::string> text = file ? Contents(file.get()) : std::nullopt;
  if (!text) {
    Complain("cannot read the argument file " + Quoted(path) + ": " +
             SystemReason(errno));
    return std::nullopt;
  }
  CommandLine line;
  for (std::size_t start = 0; start < text->size();) {
    const std::size_t end = std::min(text->find('\n', start), text->size());
    line.push_back(text->substr(start, end - start));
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
