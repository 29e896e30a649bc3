/*
 * Adds to a CLI11 command the options that several commands share. Each is bound by reference to a
 * field of Arguments or RawValues, and both must outlive parsing. -v and -q clear each other as
 * they are parsed, so whichever is given last holds. AddPaths brings in the many-files options:
 * the positional PATH, recursion, the file-choosing options of AddChoosing and the pace options of
 * AddPace, which write into RawValues rather than Arguments.
 */
#include "tools/parsing/option_groups.h"

namespace mirdcng::tool {
namespace {

// AddLastWins adds the flag `names`, which sets `on` and clears `off` as it
// is parsed: so -q and -v are taken in the order given.
void AddLastWins(CLI::App& command, const char* names, bool& on, bool& off,
                 const char* what) {
  // trigger_on_parse runs the callback as each flag is met rather than after parsing ends, so "-v
  // -q" ends quiet and "-q -v" ends verbose.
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

// AddChoosing adds the options that choose the files of many: what is left
// out, and lists of names.
void AddChoosing(CLI::App& command, Arguments& arguments) {
  // With extra arguments disallowed, "--exclude '*.o' a b" takes only '*.o' and leaves a and b as
  // PATHs. Several patterns need the option repeated.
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
  // -j and --memory go to RawValues as given, and are read and checked after parsing; --memory
  // accepts sizes such as 512M.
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
  // --progress and --no-progress are each recorded, and neither clears the other here.
  command.add_flag("--progress", raw.progress, "draw a progress line on standard error")
      ->group("Many files");
  command
      .add_flag("--no-progress", raw.no_progress,
                "draw none (default: a line when on a terminal)")
      ->group("Many files");
}

}  // namespace

void AddQuiet(CLI::App& command, Arguments& arguments) {
  AddLastWins(command, "-q,--quiet", arguments.quiet, arguments.verbose,
              "say nothing but failures");
}

void AddVerbose(CLI::App& command, Arguments& arguments) {
  AddLastWins(command, "-v,--verbose", arguments.verbose, arguments.quiet,
              "say what was done, naming the paths, on standard error");
  // Every command that has -v also gets -q; inspect calls AddQuiet alone.
  AddQuiet(command, arguments);
}

void AddTag(CLI::App& command, Arguments& arguments, const char* what) {
  // -t and --tag-file are bound to separate fields, and nothing here stops both from being given.
  command.add_option("-t,--tag", arguments.tag, what)->type_name("TAG");
  command
      .add_option("--tag-file", arguments.tag_file,
                  "read the tag from FILE (- for standard input)")
      ->type_name("FILE");
  command.add_flag("--require-tag", arguments.require_tag,
                   "refuse to work when no tag is given (nor in MIRDCNG_TAG)");
}

void AddWriterCheck(CLI::App& command, Arguments& arguments) {
  command.add_flag("--require-writer-check", arguments.require_writer_check,
                   "refuse a file when the system cannot tell whether another program "
                   "writes it");
}

void AddPaths(CLI::App& command, Arguments& arguments, RawValues& raw, const char* what) {
  // PATH is positional, so it takes the words that no option claims. type_name("") hides its type
  // in the help.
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

}  // namespace mirdcng::tool
