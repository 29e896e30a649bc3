// The options that several of the command's commands share, each added to a
// command of the parser (CLI11) with what it writes into: -q and -v, the tag,
// the writers' check, and the PATHs of the forms that work on many files
// with their options.
#ifndef MIRDCNG_TOOLS_PARSING_OPTION_GROUPS_H_
#define MIRDCNG_TOOLS_PARSING_OPTION_GROUPS_H_

#include <CLI/CLI.hpp>

#include "tools/parsing/command_forms.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// AddQuiet adds -q, which keeps the notes (what was left alone, the progress
// line drawn by default) off standard error; failures are still said.
// AddVerbose adds -v, which says what was done, and -q: each undoes the
// other, the last given winning, as a compressor's do.
void AddQuiet(CLI::App& command, Arguments& arguments);
void AddVerbose(CLI::App& command, Arguments& arguments);

// AddTag adds -t (`what` says what it is to this command), --tag-file and
// --require-tag.
void AddTag(CLI::App& command, Arguments& arguments, const char* what);

// AddWriterCheck adds the option that refuses a source whose writers the
// system cannot be asked about, rather than reading it with the change check
// alone.
void AddWriterCheck(CLI::App& command, Arguments& arguments);

// AddPaths adds the PATHs of the forms that work on many files (`what` says
// what they are), and their options: -r, -x, --remove-temporaries, what is
// left out and listed, -j, --memory and the progress line.
void AddPaths(CLI::App& command, Arguments& arguments, RawValues& raw, const char* what);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_PARSING_OPTION_GROUPS_H_
