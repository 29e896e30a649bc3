// The mirdcng command line: a command word, then that command's paths and
// options in any order. Short options bundle ("-fv"), a value may follow its
// option or be joined to it ("-tTAG", "--tag=TAG"), and "--" ends the options,
// so that a path may begin with a dash.
#ifndef MIRDCNG_TOOLS_PARSING_COMMAND_LINE_H_
#define MIRDCNG_TOOLS_PARSING_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace mirdcng::platform {
class ReplacementObserver;
class WriterCheck;
}  // namespace mirdcng::platform

namespace mirdcng::tool {

// Whether to draw the progress line: kAuto draws it on a terminal only.
enum class ProgressChoice { kAuto, kShown, kHidden };

// Arguments are a command's paths and options, as given.
struct Arguments {
  std::string source;                 // SRC, or the COMMAND of help
  std::string destination;            // DST; "-" is standard output for decrypt
  std::vector<std::string> paths;     // the PATHs of -i, -o, verify; the FILEs; git's
  std::string output_dir;             // -o DIR; empty when not given
  bool in_place = false;              // -i: each PATH is its own destination
  bool recursive = false;             // -r: walk the folders among the PATHs (FILEs)
  bool one_file_system = false;       // -x: stay on each PATH's file system
  bool remove_temporaries = false;    // remove what a killed run left in the walk
  std::vector<std::string> excludes;  // --exclude PATTERN, each
  bool exclude_vcs = false;           // --exclude-vcs
  std::string files_from;             // --files-from FILE; "-" is standard input
  bool null_names = false;            // --null: the list's names end in NUL
  std::string relative_to;            // --relative-to DIR: the list's names' base
  std::string tag;                    // -t TAG, empty when none was given
  bool tag_given = false;             // -t was given (an empty one included)
  std::string tag_file;               // --tag-file FILE; "-" is standard input
  bool require_tag = false;           // --require-tag: no tag is a refusal
  bool force = false;                 // replace an existing destination
  bool in_place_write = false;        // write over what cannot be replaced whole
  bool require_writer_check = false;  // refuse a source whose writers cannot be asked
  bool verbose = false;               // say what was done, on standard error
  bool quiet = false;                 // -q: no notes, only failures
  bool host_names = false;            // the .ebs naming rule on SRC and DST
  bool new_time = false;              // results get the time of writing, not SRC's
  bool reproducible = false;          // encrypt: the IV derived from source and tag
  bool seal_marked = false;     // encrypt: seal files beginning with 0xDD as they are
  bool copy_empty = false;      // encrypt SRC DST: copy an empty SRC with no tag
  bool seal_encrypted = false;  // encrypt SRC DST: seal one that decrypts, too
  bool json = false;            // inspect: one JSON object
  std::string action;           // git: clean, smudge, check or hook
  bool ids = false;             // git check --ids: the unsealed blobs' names
  unsigned jobs = 0;            // -j; 0: one for each processor available
  std::uint64_t memory = 0;     // --memory, in bytes; 0: the default budget
  ProgressChoice progress = ProgressChoice::kAuto;
  // Not of the command line: what main set up to be told of every temporary
  // and in-place write, so that a signal can end them (tools/io/interruption.h);
  // null when signals are left as they are.
  platform::ReplacementObserver* observer = nullptr;
  // How the run meets sources whose writers cannot be asked (counted, or
  // refused); set by main for every run, null only where no source is read.
  platform::WriterCheck* writers = nullptr;

  // ManyFiles tells the forms that work on PATHs from SRC DST.
  bool ManyFiles() const { return in_place || !output_dir.empty(); }
};

// Invocation is what a command line asks for: a command to run on its
// arguments, or a text to print (help, the version, or what is wrong with
// the line) and the exit status to end with.
struct Invocation {
  int (*run)(const Arguments&) = nullptr;
  Arguments arguments;
  std::string text;  // for standard output when `status` is 0, else standard error
  int status = 0;
};

// ParseCommandLine reads the program's arguments, argv[0] excluded from them.
Invocation ParseCommandLine(int argc, const char* const* argv);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_PARSING_COMMAND_LINE_H_
