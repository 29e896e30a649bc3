// The command line's words as the parser (CLI11) knows them: the program's
// own options, and each command with its options, paths and help.
#ifndef MIRDCNG_TOOLS_PARSING_COMMAND_OPTIONS_H_
#define MIRDCNG_TOOLS_PARSING_COMMAND_OPTIONS_H_

#include <CLI/CLI.hpp>
#include <vector>

#include "tools/parsing/command_forms.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// One subcommand, as the parser knows it, and the command that runs it.
struct Subcommand {
  CLI::App* app;
  int (*run)(const Arguments&);
};

// DefineParser builds `app`: the program's options and every command
// (help included), each writing what it reads into `arguments`, or into
// `raw` what CheckForm checks. Returns the commands that run.
std::vector<Subcommand> DefineParser(CLI::App& app, Arguments& arguments, RawValues& raw);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_PARSING_COMMAND_OPTIONS_H_
