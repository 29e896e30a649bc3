// mirdcng: the library's file calls and pipes, by hand.
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/command/descriptors.h"
#include "platform/command/standard_streams.h"
#include "platform/command/terminal.h"
#include "tools/commands/commands.h"
#include "tools/io/failure_messages.h"
#include "tools/io/interruption.h"
#include "tools/io/messages.h"
#include "tools/many/persistent_worker.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {
namespace {

// Run runs the command line `argv` (the program's name first), telling
// `observer` of every replacement it begins.
int Run(int argc, const char* const* argv, platform::ReplacementObserver* observer) {
  Invocation invocation = ParseCommandLine(argc, argv);
  invocation.arguments.observer = observer;
  platform::WriterCheck writers(invocation.arguments.require_writer_check);
  invocation.arguments.writers = &writers;
  int status = invocation.status;
  if (invocation.run != nullptr) {
    status = invocation.run(invocation.arguments);
    if (const std::string notice = UnaskedNotice(writers);
        !notice.empty() && !invocation.arguments.quiet) {
      Complain(notice);
    }
  } else if (status == kExitOk) {
    platform::WriteStandardOutput(invocation.text);  // its loss is told below
  } else {
    platform::WriteStandardError(invocation.text);
  }
  // Whatever was asked for on standard output must have reached it.
  return status == kExitOk && StandardOutputFailed() ? kExitFailed : status;
}

int Main(int argc, char** argv) {
  if (!platform::TakeStandardDescriptors()) {
    return kExitFailed;  // nowhere to say so
  }
#if defined(SIGIO)
  // Asking whether another program writes a source takes a read lease for an
  // instant (platform::OpenDenyingWriters); a writer's open in that instant sends
  // SIGIO, whose default action would end the command.
  std::signal(SIGIO, SIG_IGN);
#endif
  platform::ReplacementObserver* const observer = HandleInterruptions();
  platform::WidenPipe(platform::StandardStream::kOutput);
  // Bazel's actions: a command line in a file, or a persistent worker's.
  const RunCommandLine run = [observer](const CommandLine& line) {
    std::vector<const char*> words{"mirdcng"};
    for (const std::string& word : line) {
      words.push_back(word.c_str());
    }
    return Run(static_cast<int>(words.size()), words.data(), observer);
  };
  if (const std::optional<int> status = RunBazelForm(argc, argv, run)) {
    return *status;
  }
  return Run(argc, argv, observer);
}

}  // namespace
}  // namespace mirdcng::tool

int main(int argc, char** argv) {
  try {
    return mirdcng::tool::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Without building a message: there may be no memory for one.
    mirdcng::platform::WriteStandardError("mirdcng: out of memory\n");
    return mirdcng::tool::kExitFailed;
  }
}
