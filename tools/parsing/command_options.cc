#include "tools/parsing/command_options.h"

#include <memory>
#include <string>
#include <utility>

#include "tools/commands/commands.h"
#include "tools/parsing/help_texts.h"

#ifndef MIRDCNG_VERSION
#define MIRDCNG_VERSION "unknown"
#endif

namespace mirdcng::tool {
namespace {

// Formatter writes the usage lines of the commands that have several forms.
class Formatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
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

CLI::App* AddCommand(CLI::App& parent, const char* name, const char* summary,
                     const std::string& notes) {
  CLI::App* command = parent.add_subcommand(name, summary);
  command->group("Commands");
  command->footer(notes + "\n" + help::kExitStatuses);
  return command;
}

// -q keeps the notes (what was left alone, the progress line drawn by
// default) off standard error; failures are still said. -q and -v each undo
// the other, the last given winning, as a compressor's do: each is taken as
// it is parsed, in the order given.
// AddLastWins adds the flag `names`, which sets `on` and clears `off` as it
// is parsed.
void AddLastWins(CLI::App& command, const char* names, bool& on, bool& off,
                 const char* what) {
  command
      .add_flag_callback(
          names,
          [&on, &off] {
            on = true;
            off = false;
          },
          what)
      ->trigger_on_parse();
}

void AddQuiet(CLI::App& command, Arguments& arguments) {
  AddLastWins(command, "-q,--quiet", arguments.quiet, arguments.verbose,
              "say nothing but failures");
}

void AddVerbose(CLI::App& command, Arguments& arguments) {
  AddLastWins(command, "-v,--verbose", arguments.verbose, arguments.quiet,
              "say what was done, naming the paths, on standard error");
  AddQuiet(command, arguments);
}

void AddTag(CLI::App& command, Arguments& arguments, const char* what) {
  command.add_option("-t,--tag", arguments.tag, what)->type_name("TAG");
  command
      .add_option("--tag-file", arguments.tag_file,
                  "read the tag from FILE (- for standard input)")
      ->type_name("FILE");
  command.add_flag("--require-tag", arguments.require_tag,
                   "refuse to work when no tag is given (nor in MIRDCNG_TAG)");
}

// AddWriterCheck adds the option that refuses a source whose writers the
// system cannot be asked about, rather than reading it with the change check
// alone.
void AddWriterCheck(CLI::App& command, Arguments& arguments) {
  command.add_flag("--require-writer-check", arguments.require_writer_check,
                   "refuse a file when the system cannot tell whether another program "
                   "writes it");
}

// AddChoosing adds the options that choose the files of many: what is left
// out, and lists of names.
void AddChoosing(CLI::App& command, Arguments& arguments) {
  command
      .add_option("--exclude", arguments.excludes,
                  "leave out what matches PATTERN below a folder (a glob, as tar's)")
      ->type_name("PATTERN")
      ->allow_extra_args(false)  // one PATTERN each time: the PATHs follow
      ->group("Many files");
  command
      .add_flag("--exclude-vcs", arguments.exclude_vcs,
                "leave out version control's own (.git, .hg, .svn, .bzr, CVS...)")
      ->group("Many files");
  command
      .add_option(
          "-T,--files-from", arguments.files_from,
          "work on the files named in FILE too, one a line (- for standard input)")
      ->type_name("FILE")
      ->group("Many files");
  command
      .add_flag("--null", arguments.null_names,
                "the names of --files-from end in NUL bytes, not line ends")
      ->group("Many files");
  command
      .add_option("--relative-to", arguments.relative_to,
                  "read the names of --files-from below DIR (default: here)")
      ->type_name("DIR")
      ->group("Many files");
}

// AddPace adds the options of how many files go at once, and of the
// progress line.
void AddPace(CLI::App& command, RawValues& raw) {
  command
      .add_option("-j,--jobs", raw.jobs,
                  "work on N files at once (default: one per processor)")
      ->type_name("N")
      ->group("Many files");
  command
      .add_option("--memory", raw.memory,
                  "hold at most SIZE bytes of files at once (512M, 2G...)")
      ->type_name("SIZE")
      ->group("Many files");
  command.add_flag("--progress", raw.progress, "draw a progress line on standard error")
      ->group("Many files");
  command
      .add_flag("--no-progress", raw.no_progress,
                "draw none (default: a line when on a terminal)")
      ->group("Many files");
}

// AddPaths adds the PATHs of the forms that work on many files, and their
// options: -r, -j, --memory and the progress line.
void AddPaths(CLI::App& command, Arguments& arguments, RawValues& raw, const char* what) {
  command.add_option("PATH", arguments.paths, what)->type_name("");
  command
      .add_flag("-r,--recursive", arguments.recursive, "work on the files of folders too")
      ->group("Many files");
  command
      .add_flag("-x,--one-file-system", arguments.one_file_system,
                "walk no folder on another file system than its PATH's")
      ->group("Many files");
  command
      .add_flag("--remove-temporaries", arguments.remove_temporaries,
                "remove the temporaries that a killed run left in the folders walked")
      ->group("Many files");
  AddChoosing(command, arguments);
  AddPace(command, raw);
}

// AddFileCommand adds encrypt or decrypt: SRC DST, or PATHs with -i or -o.
CLI::App* AddFileCommand(CLI::App& app, Arguments& arguments, RawValues& raw,
                         const char* name, const char* summary, const char* notes) {
  CLI::App* command = AddCommand(app, name, summary,
                                 std::string(notes) + "\n" + help::kKeptMetadata + "\n" +
                                     help::kManyFiles + "\n" + help::kTagSources);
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
  AddPaths(*command, arguments, raw, "SRC and DST, or the files and folders to work on");
  return command;
}

CLI::App* AddVerify(CLI::App& app, Arguments& arguments, RawValues& raw) {
  CLI::App* verify =
      AddCommand(app, "verify", "check that files are whole encrypted files that decrypt",
                 std::string(help::kVerifyNotes) + "\n" + help::kTagSources);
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
  git->add_option("ACTION", arguments.action, "clean, smudge, check or hook")
      ->type_name("");
  git->add_option("PATH", arguments.paths,
                  "the file a filter is given, the blobs checked, or the hook")
      ->type_name("");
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
  CLI::App* decrypt =
      AddFileCommand(app, arguments, raw, "decrypt",
                     "unseal SRC into DST, or files as encrypt does; TAG must match",
                     help::kDecryptNotes);
  AddTag(*decrypt, arguments, "the tag sealed inside (none: empty)");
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
  app.formatter(std::make_shared<Formatter>());
  app.allow_windows_style_options(false);  // "/tmp/x" is a path, not an option
  // What no option or path takes is left over for LeftOver to tell, as given
  // (the commands inherit this).
  app.allow_extras();
  app.set_help_flag("-h,--help", "show this help, or a command's own");
  app.set_version_flag("-V,--version", "mirdcng " MIRDCNG_VERSION, "show the version");
  app.require_subcommand(1);
  app.footer(std::string(help::kSummary) + "\n" + help::kExitStatuses);
  app.get_formatter()->column_width(22);
  app.get_formatter()->label("REQUIRED", "");
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("Positionals", "Arguments");
}

CLI::App* AddHelp(CLI::App& app, Arguments& arguments) {
  CLI::App* help = app.add_subcommand("help", "show the help of COMMAND, or this help");
  help->group("Commands");
  help->add_option("COMMAND", arguments.source, "a command")->type_name("");
  help->footer("COMMAND is one of encrypt, decrypt, verify, cat, inspect, git, help.\n");
  return help;
}

}  // namespace

std::vector<Subcommand> DefineParser(CLI::App& app, Arguments& arguments,
                                     RawValues& raw) {
  DefineProgram(app);
  std::vector<Subcommand> commands = DefineCommands(app, arguments, raw);
  AddHelp(app, arguments);
  AddVerbose(app, arguments);  // "mirdcng -v encrypt ..." as well
  return commands;
}

}  // namespace mirdcng::tool
