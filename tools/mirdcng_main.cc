// mirdcng: the library's file calls and pipes, by hand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/interruption.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mirdcng::tool {

void Complain(const std::string& message) {
  std::fprintf(stderr, "mirdcng: %s\n", message.c_str());
}

namespace {

// A byte that a terminal may take as a command rather than show: the C0
// controls and DEL, and (at `at`) the C1 controls as UTF-8 encodes them.
std::size_t ControlLength(const std::string& text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7f) {
    return 1;
  }
  const bool c1 = byte == 0xc2 && at + 1 < text.size() &&
                  static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[at + 1]) <= 0x9f;
  return c1 ? 2 : 0;
}

bool HasControls(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (ControlLength(text, at) != 0) {
      return true;
    }
  }
  return false;
}

// ShellQuoted writes `text` as the shell's $'...' quoting does, which gives
// it back byte for byte when pasted into a command line.
std::string ShellQuoted(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "$'";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\\' || c == '\'') {
      out += {'\\', c};
    } else if (c == '\n' || c == '\t' || c == '\r') {
      out += {'\\', c == '\n' ? 'n' : c == '\t' ? 't' : 'r'};
    } else if (const std::size_t length = ControlLength(text, at); length != 0) {
      for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15U]};
      }
      at += length - 1;
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string Shown(const std::string& name) {
  return HasControls(name) ? ShellQuoted(name) : name;
}

std::string Quoted(const std::string& name) {
  return HasControls(name) ? ShellQuoted(name) : "'" + name + "'";
}

std::string SystemReason(int error) { return std::strerror(error); }

void PrepareDataOutput() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

int OutputFailure(int error) {
  Complain(error != 0 ? "cannot write to standard output: " + SystemReason(error)
                      : "cannot write to standard output");
  return kExitFailed;
}

bool StandardOutputFailed() {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return false;
  }
  OutputFailure(errno);
  return true;
}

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

int Main(int argc, char** argv) {
  if (!TakeStandardDescriptors()) {
    return kExitFailed;  // nowhere to say so
  }
  HandleInterruptions();
  const Invocation invocation = ParseCommandLine(argc, argv);
  int status = invocation.status;
  if (invocation.run != nullptr) {
    status = invocation.run(invocation.arguments);
  } else {
    std::fputs(invocation.text.c_str(), status == kExitOk ? stdout : stderr);
  }
  // Whatever was asked for on standard output must have reached it.
  return status == kExitOk && StandardOutputFailed() ? kExitFailed : status;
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
