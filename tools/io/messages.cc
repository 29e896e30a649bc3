#include "tools/io/messages.h"

#include <cstring>

#include "platform/command/standard_streams.h"

namespace mirdcng::tool {

void Complain(const std::string& message) {
  platform::WriteStandardError("mirdcng: " + message + "\n");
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

void PrepareDataOutput() { platform::SetStandardOutputBinary(); }

int OutputFailure(int error) {
  Complain(error != 0 ? "cannot write to standard output: " + SystemReason(error)
                      : "cannot write to standard output");
  return kExitFailed;
}

bool StandardOutputFailed() {
  const Outcome lost = platform::StandardOutputLost();
  if (lost.done()) {
    return false;
  }
  OutputFailure(lost.error);
  return true;
}

}  // namespace mirdcng::tool
