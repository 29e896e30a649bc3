// The mirdcng command's subcommands. Each takes its parsed arguments and
// returns the process's exit status (tools/io/messages.h). Success is silent
// but for the data that was asked for (cat, inspect, decrypt to "-"). A
// command that works on many files ends with the highest of their statuses.
#ifndef MIRDCNG_TOOLS_COMMANDS_COMMANDS_H_
#define MIRDCNG_TOOLS_COMMANDS_COMMANDS_H_

#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

int RunEncrypt(const Arguments& arguments);
int RunDecrypt(const Arguments& arguments);
int RunVerify(const Arguments& arguments);
int RunCat(const Arguments& arguments);
int RunInspect(const Arguments& arguments);
int RunGit(const Arguments& arguments);

// The forms of encrypt and decrypt that work on many files (-i, -o).
int RunEncryptMany(const Arguments& arguments);
int RunDecryptMany(const Arguments& arguments);

// The guard of git (git check, git hook): tools/commands/git_guard.cc.
int RunGitCheck(const Arguments& arguments);
int RunGitHook(const Arguments& arguments);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_COMMANDS_COMMANDS_H_
