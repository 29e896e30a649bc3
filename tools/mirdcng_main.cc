// mirdcng: the library's file calls and pipes, by hand.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/io/failure_messages.h"
#include "tools/io/interruption.h"
#include "tools/io/messages.h"
#include "tools/io/terminal.h"
#include "tools/many/persistent_worker.h"
#include "tools/parsing/command_line.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mirdcng::tool {
namespace {

// TakeStandardDescriptors opens each of standard input, output and error
// that is closed on the null device, so that no file the command opens takes
// its number, and no message meant for standard error lands in a file being
// written. Each is opened the other way round (standard input for writing,
// the others for reading), so that using one fails as it failed closed: data
// asked for on a closed standard output is still reported lost. False when
// one cannot be had.
bool TakeStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
#if defined(_WIN32)
    // Asked of the system rather than the C runtime, which may treat a
    // question about a closed descriptor as a fault of the program's.
    static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                          STD_ERROR_HANDLE};
    const HANDLE handle = GetStdHandle(kStandard[descriptor]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      continue;
    }
    const int null = _open("NUL", (descriptor == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (null >= 0 && null != descriptor) {
      _dup2(null, descriptor);
      _close(null);
    }
#else
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lower ones are open: this takes the number that is free.
    const int null =
        open("/dev/null", (descriptor == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (null >= 0 && null != descriptor) {
      dup2(null, descriptor);
      close(null);
    }
#endif
    if (null < 0) {
      return false;
    }
  }
  return true;
}

// Run runs the command line `argv` (the program's name first), telling
// `observer` of every replacement it begins.
int Run(int argc, const char* const* argv, platform::ReplacementObserver* observer) {
  Invocation invocation = ParseCommandLine(argc, argv);
  invocation.arguments.observer = observer;
  lib::WriterCheck writers(invocation.arguments.require_writer_check);
  invocation.arguments.writers = &writers;
  int status = invocation.status;
  if (invocation.run != nullptr) {
    status = invocation.run(invocation.arguments);
    if (const std::string notice = UnaskedNotice(writers);
        !notice.empty() && !invocation.arguments.quiet) {
      Complain(notice);
    }
  } else {
    std::fputs(invocation.text.c_str(), status == kExitOk ? stdout : stderr);
  }
  // Whatever was asked for on standard output must have reached it.
  return status == kExitOk && StandardOutputFailed() ? kExitFailed : status;
}

int Main(int argc, char** argv) {
  if (!TakeStandardDescriptors()) {
    return kExitFailed;  // nowhere to say so
  }
#if defined(SIGIO)
  // Asking whether another program writes a source takes a read lease for an
  // instant (lib::OpenDenyingWriters); a writer's open in that instant sends
  // SIGIO, whose default action would end the command.
  std::signal(SIGIO, SIG_IGN);
#endif
  platform::ReplacementObserver* const observer = HandleInterruptions();
  WidenPipe(stdout);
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
    std::fputs("mirdcng: out of memory\n", stderr);
    return mirdcng::tool::kExitFailed;
  }
}
