/*
 * Builds the command line's parser on CLI11. DefineParser first sets the program-wide settings,
 * then adds each command with its options, then adds help and the program's own -v and -q. Every
 * option writes by reference into the caller's Arguments, or into RawValues for values still to be
 * checked, so both must outlive parsing. The commands that run are returned paired with their Run
 * functions, and help is not among them. A Formatter replaces CLI11's usage line with the fixed
 * texts of help_texts.h for the commands listed in its table.
 */
#include "tools/parsing/command_options.h"

#include <memory>
#include <string>
#include <utility>

#include "tools/commands/commands.h"
#include "tools/parsing/help_texts.h"
#include "tools/parsing/option_groups.h"

#ifndef MIRDCNG_VERSION
// Joined to "mirdcng " by string literal concatenation where the version flag is set, so a value
// given by the build must be a string literal too.
#define MIRDCNG_VERSION "unknown"
#endif

namespace mirdcng::tool {
namespace {

// Formatter writes the usage lines of the commands that have several forms.
class Formatter : public CLI::Formatter {
 public:
  // Looks up the command's name in kUsages and returns the "Usage" label, ": " and that row's
  // fixed text. Any name not in the table gets CLI11's generated usage line, so a new command with
  // several forms needs a row here.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    // Rows are matched by exact name, and the names must be those that AddCommand and AddHelp
    // give.
    static constexpr std::pair<const char*, const char*> kUsages[] = {
        {"encrypt", help::kEncryptUsage},
        {"decrypt", help::kDecryptUsage},
        {"verify", help::kVerifyUsage},
        {"git", help::kGitUsage},
        {"cat", "mirdcng cat [OPTIONS] [FILE...]\n"},
        {"inspect", "mirdcng inspect [OPTIONS] [-r] {FILE|-}...\n"},
        {"help", "mirdcng help [COMMAND]\n"}};
    for (const auto& [command, usage] : kUsages) {
      if (app->get_name() == command) {
        return get_label("Usage") + ": " + usage;
      }
    }
    return CLI::Formatter::make_usage(app, std::move(name));
  }
};

// Every command's help ends with its notes, then a blank line, then the exit statuses. The blank
// line comes from the notes' own final line end plus the one added here. The "Commands" group
// lists the commands together in the program's help.
CLI::App* AddCommand(CLI::App& parent, const char* name, const char* summary,
                     const std::string& notes) {
  CLI::App* command = parent.add_subcommand(name, summary);
  command->group("Commands");
  command->footer(notes + "\n" + help::kExitStatuses);
  return command;
}

// AddFileCommand adds encrypt or decrypt: SRC DST, or PATHs with -i or -o.
CLI::App* AddFileCommand(CLI::App& app, Arguments& arguments, RawValues& raw,
                         const char* name, const char* summary, const char* notes) {
  // The footer holds the command's notes, kKeptMetadata, kManyFiles and kTagSources, each followed
  // by a blank line, and then AddCommand appends the exit statuses.
  CLI::App* command = AddCommand(app, name, summary,
                                 std::string(notes) + "\n" + help::kKeptMetadata + "\n" +
                                     help::kManyFiles + "\n" + help::kTagSources);
  // encrypt and decrypt bind the same Arguments fields. Only one command is parsed per run, since
  // DefineProgram requires exactly one subcommand.
  command->add_flag("-f,--force", arguments.force,
                    "replace an existing destination, or a file with other names");
  command->add_flag("--in-place-write", arguments.in_place_write,
                    "write over a file in place where its folder takes no new file");
  AddWriterCheck(*command, arguments);
  AddVerbose(*command, arguments);
  command->add_flag("--host-names", arguments.host_names,
                    "apply the .ebs naming rule to SRC and DST, as hosts do");
  command->add_flag("--new-time", arguments.new_time,
                    "give results the time of writing, not their source's");
  command
      ->add_flag("-i,--in-place", arguments.in_place, "replace each file by its result")
      ->group("Many files");
  command
      ->add_option("-o,--output-dir", arguments.output_dir,
                   "write the results under DIR, in the shape below each PATH")
      ->type_name("DIR")
      ->group("Many files");
  // AddPaths is called after -i and -o, so in the "Many files" group of the help those two come
  // first.
  AddPaths(*command, arguments, raw, "SRC and DST, or the files and folders to work on");
  return command;
}

CLI::App* AddVerify(CLI::App& app, Arguments& arguments, RawValues& raw) {
  CLI::App* verify =
      AddCommand(app, "verify", "check that files are whole encrypted files that decrypt",
                 std::string(help::kVerifyNotes) + "\n" + help::kTagSources);
  // verify gets PATH and every many-files option through AddPaths. Its help carries neither
  // kManyFiles nor kKeptMetadata, and it has no -i or -o.
  AddPaths(*verify, arguments, raw, "the files and folders to check");
  AddTag(*verify, arguments, "check that the files were sealed with TAG");
  AddWriterCheck(*verify, arguments);
  AddVerbose(*verify, arguments);
  return verify;
}

CLI::App* AddCat(CLI::App& app, Arguments& arguments) {
  CLI::App* cat =
      AddCommand(app, "cat", "write FILE to standard output as the framework reads it",
                 help::kCatNotes);
  // FILE fills arguments.paths, as PATH does for the other commands. type_name("") keeps CLI11
  // from printing a type after it in the help.
  cat->add_option("FILE", arguments.paths,
                  "the files to write, in turn (none: standard input)")
      ->type_name("");
  AddWriterCheck(*cat, arguments);
  AddVerbose(*cat, arguments);
  return cat;
}

CLI::App* AddInspect(CLI::App& app, Arguments& arguments) {
  CLI::App* inspect =
      AddCommand(app, "inspect", "describe FILE's layout without decrypting it",
                 help::kInspectNotes);
  // inspect adds -q only. A -v for it can come only from the program's own, which DefineParser
  // adds and which sets the same arguments.verbose.
  inspect->add_option("FILE", arguments.paths, "the files to describe")->type_name("");
  inspect->add_flag("-r,--recursive", arguments.recursive,
                    "describe the files of folders too");
  inspect->add_flag("--json", arguments.json,
                    "write the description as JSON, for scripts");
  AddQuiet(*inspect, arguments);
  return inspect;
}

// AddGit adds git: the filters, the guard and its hooks.
CLI::App* AddGit(CLI::App& app, Arguments& arguments) {
  CLI::App* git = AddCommand(app, "git", "seal files in git: its filters, and the guard",
                             help::kGitNotes);
  // ACTION is defined before PATH, so the first positional word fills it and the words after it go
  // to paths.
  git->add_option("ACTION", arguments.action, "clean, smudge, check or hook")
      ->type_name("");
  git->add_option("PATH", arguments.paths,
                  "the file a filter is given, the blobs checked, or the hook")
      ->type_name("");
  // git defines its own -t and --tag-file instead of calling AddTag. It therefore has no
  // --require-tag, and the help of its --tag-file follows kGitNotes, where a missing or empty file
  // gives no tag.
  git->add_option("-t,--tag", arguments.tag, "the tag (-t '': the empty tag)")
      ->type_name("TAG");
  git->add_option("--tag-file", arguments.tag_file,
                  "read the tag from FILE (missing or empty: no tag)")
      ->type_name("FILE");
  git->add_flag("--ids", arguments.ids,
                "check: list the object names of the blobs not sealed");
  return git;
}

// DefineCommands adds every subcommand to `app`, each writing into `arguments`.
std::vector<Subcommand> DefineCommands(CLI::App& app, Arguments& arguments,
                                       RawValues& raw) {
  CLI::App* encrypt =
      AddFileCommand(app, arguments, raw, "encrypt",
                     "seal SRC into DST, or files in place (-i) or into a folder (-o)",
                     help::kEncryptNotes);
  AddTag(*encrypt, arguments, "a text of at most 255 bytes to seal inside");
  encrypt->add_flag("--reproducible", arguments.reproducible,
                    "derive the IV from the file and tag: same input, same bytes");
  encrypt->add_flag("--seal-marked", arguments.seal_marked,
                    "seal files that begin with 0xDD but do not decrypt, as they are");
  encrypt->add_flag("--seal-encrypted", arguments.seal_encrypted,
                    "seal SRC as it is even when it is encrypted already (SRC DST)");
  encrypt->add_flag("--copy-empty", arguments.copy_empty,
                    "copy an empty SRC as it is when there is no tag");
  CLI::App* decrypt =
      AddFileCommand(app, arguments, raw, "decrypt",
                     "unseal SRC into DST, or files as encrypt does; TAG must match",
                     help::kDecryptNotes);
  AddTag(*decrypt, arguments, "the tag sealed inside (none: empty)");
  // The elements of a braced list are evaluated in order, so verify, cat, inspect and git are
  // added after encrypt and decrypt in that order, which is their order in the help. Each CLI11
  // command is paired with the function that runs it once parsed.
  return {{encrypt, RunEncrypt},
          {decrypt, RunDecrypt},
          {AddVerify(app, arguments, raw), RunVerify},
          {AddCat(app, arguments), RunCat},
          {AddInspect(app, arguments), RunInspect},
          {AddGit(app, arguments), RunGit}};
}

// Builds the parser: the program's own options and its subcommands. `help`
// takes the name of the command whose help it shows.
void DefineProgram(CLI::App& app) {
  // This is set before any command is added: a subcommand created afterwards takes its parent's
  // formatter, so each command's usage goes through Formatter.
  app.formatter(std::make_shared<Formatter>());
  app.allow_windows_style_options(false);  // "/tmp/x" is a path, not an option
  // What no option or path takes is left over for LeftOver to tell, as given
  // (the commands inherit this).
  app.allow_extras();
  app.set_help_flag("-h,--help", "show this help, or a command's own");
  app.set_version_flag("-V,--version", "mirdcng " MIRDCNG_VERSION, "show the version");
  // A positive count sets both the fewest and the most subcommands, so exactly one command must be
  // given.
  app.require_subcommand(1);
  app.footer(std::string(help::kSummary) + "\n" + help::kExitStatuses);
  // These calls change the formatter object that the commands share, so they reach every command's
  // help. Option names get 22 columns, CLI11's "REQUIRED" mark disappears, and its "SUBCOMMAND"
  // and "Positionals" labels read "COMMAND" and "Arguments".
  app.get_formatter()->column_width(22);
  app.get_formatter()->label("REQUIRED", "");
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
}

CLI::App* AddHelp(CLI::App& app, Arguments& arguments) {
  // help has no Run function in DefineCommands' list, and its COMMAND goes to arguments.source,
  // not to paths. Because it is added after the other commands, it comes last in the Commands
  // group.
  CLI::App* help = app.add_subcommand("help", "show the help of COMMAND, or this help");
  help->group("Commands");
  help->add_option("COMMAND", arguments.source, "a command")->type_name("");
  // Unlike the other commands, help gets no exit statuses. This footer must name every command
  // added above.
  help->footer("COMMAND is one of encrypt, decrypt, verify, cat, inspect, git, help.\n");
  return help;
}

}  // namespace

std::vector<Subcommand> DefineParser(CLI::App& app, Arguments& arguments,
                                     RawValues& raw) {
  // The order matters. The commands inherit DefineProgram's settings only if those settings are in
  // place before the commands are created, and help and the program's -v come after them.
  DefineProgram(app);
  std::vector<Subcommand> commands = DefineCommands(app, arguments, raw);
  AddHelp(app, arguments);
  AddVerbose(app, arguments);  // "mirdcng -v encrypt ..." as well
  return commands;
}

}  // namespace mirdcng::tool
