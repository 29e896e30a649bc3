// What the command tells whoever ran it: its exit statuses, and messages on
// standard error. Standard output carries only the data that was asked for;
// every message goes to standard error, prefixed with the program's name.
#ifndef MIRDCNG_TOOLS_IO_MESSAGES_H_
#define MIRDCNG_TOOLS_IO_MESSAGES_H_

#include <string>

namespace mirdcng::tool {

// Exit statuses, shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // refused, or did not work
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitNoSource = 3;  // the source cannot be opened
inline constexpr int kExitWrongTag = 5;  // decrypt: the tag does not match

// Prints `message` prefixed with the program's name to standard error.
void Complain(const std::string& message);

// Quoted returns `name` between single quotes, for messages; a name that
// holds control bytes (which could drive the terminal) comes as the shell's
// $'...' quoting writes it instead, those bytes escaped. Shown is the same
// without the quotes for a name with none.
std::string Quoted(const std::string& name);
std::string Shown(const std::string& name);

// SystemReason is the system's text for the errno value `error`.
std::string SystemReason(int error);

// PrepareDataOutput readies standard output for bytes that must pass as they
// are (binary mode on Windows).
void PrepareDataOutput();

// OutputFailure complains that standard output cannot be written, with the
// system's reason `error` (0 when none is known), and returns kExitFailed.
int OutputFailure(int error);

// StandardOutputFailed flushes standard output and reports whether anything
// written to it was lost, after complaining through OutputFailure.
bool StandardOutputFailed();

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_MESSAGES_H_
