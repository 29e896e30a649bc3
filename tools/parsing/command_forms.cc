/*
 * Completes the parsed Arguments and checks them against the command. CheckForm first runs
 * CheckValues, which turns -j and --memory into numbers through ParseCount and settles the options
 * that exclude each other. It then passes the arguments to the check for the command's form:
 * encrypt or decrypt, verify, git's actions, or a plain list of files. Each check returns the
 * first problem it finds as a message, or an empty string. CheckFileForm also moves the two words
 * of SRC DST out of paths, and cat with no file is given "-".
 */
#include "tools/parsing/command_forms.h"

#include <algorithm>
#include <string_view>

#include "tools/io/messages.h"
#include "tools/parsing/nearest_names.h"

namespace mirdcng::tool {
namespace {

// CheckValues turns the options read as text into numbers.
std::string CheckValues(const RawValues& raw, Arguments& arguments) {
  // The value is stored as it is tested; ParseCount gives 0 for anything that is not a count from
  // 1 to 1024, so "-j 0" is refused too. When -j is absent, jobs stays 0, meaning one for each
  // processor.
  if (!raw.jobs.empty() &&
      (arguments.jobs = static_cast<unsigned>(ParseCount(raw.jobs, 1024, false))) == 0) {
    return "-j takes a number of files from 1 to 1024, not '" + raw.jobs + "'";
  }
  // "2G" becomes 2 << 30 bytes; a size above 2^60 or without digits is refused.
  if (!raw.memory.empty() &&
      (arguments.memory = ParseCount(raw.memory, std::uint64_t{1} << 60, true)) == 0) {
    return "--memory takes a size such as 512M or 2G, not '" + raw.memory + "'";
  }
  if (raw.progress && raw.no_progress) {
    return "give --progress or --no-progress, not both";
  }
  // Quiet draws no line unless asked to.
  arguments.progress = raw.progress                         ? ProgressChoice::kShown
                       : raw.no_progress || arguments.quiet ? ProgressChoice::kHidden
                                                            : ProgressChoice::kAuto;
  if (arguments.null_names && arguments.files_from.empty()) {
    return "--null is for the names of --files-from";
  }
  if (!arguments.relative_to.empty() && arguments.files_from.empty()) {
    return "--relative-to is for the names of --files-from";
  }
  if (arguments.files_from == "-" && arguments.tag_file == "-") {
    return "--files-from and --tag-file cannot both read standard input";
  }
  // Copied before the test below, so both -t and --tag-file together are refused.
  arguments.tag_given = raw.tag_given;
  return raw.tag_given && !arguments.tag_file.empty() ? "give -t or --tag-file, not both"
                                                      : "";
}

// CheckFileForm picks the form of encrypt or decrypt: SRC DST, or PATHs with
// -i or -o.
std::string CheckFileForm(Arguments& arguments) {
  if (arguments.in_place && !arguments.output_dir.empty()) {
    return "give -i or -o DIR, not both";
  }
  if (arguments.ManyFiles()) {
    if (arguments.host_names || arguments.seal_encrypted) {
      return arguments.host_names ? "--host-names is for the form SRC DST"
                                  : "--seal-encrypted is for the form SRC DST";
    }
    // In the -i or -o form, either PATHs or a --files-from list is enough.
    return arguments.paths.empty() && arguments.files_from.empty() ? "no PATH given" : "";
  }
  if (arguments.recursive) {
    return "-r walks folders for -i or -o DIR";
  }
  if (!arguments.files_from.empty() || !arguments.excludes.empty() ||
      arguments.exclude_vcs) {
    return "--files-from and the exclusions choose files for -i or -o DIR";
  }
  if (arguments.paths.size() != 2) {
    return arguments.paths.empty()      ? "SRC and DST are missing"
           : arguments.paths.size() < 2 ? "DST is missing; for files in place, give -i"
                                        : "more than SRC and DST; give -i to work on "
                                          "each file in place, or -o DIR";
  }
  // After this, paths is empty, and SRC and DST are reached only through source and destination.
  arguments.source = arguments.paths[0];
  arguments.destination = arguments.paths[1];
  arguments.paths.clear();
  return "";
}

// CheckFilterForm checks a filter's: one file at most (git's %f), whose
// content comes on standard input.
std::string CheckFilterForm(const Arguments& arguments) {
  const std::string& action = arguments.action;
  if (arguments.paths.size() > 1) {
    return "git " + action + " is given one file, git's %f";
  }
  if (arguments.tag_file == "-") {
    return "git " + action + " reads the file on standard input, not the tag";
  }
  return arguments.ids ? "--ids is for git check" : "";
}

// CheckGuardForm checks the guard's: no tag; for hook, one hook's name.
std::string CheckGuardForm(const Arguments& arguments) {
  if (arguments.tag_given || !arguments.tag_file.empty()) {
    return "git " + arguments.action + " takes no tag";
  }
  if (arguments.action == "check") {
    return "";
  }
  const std::vector<std::string>& paths = arguments.paths;
  const std::vector<std::string> hooks = {"pre-commit", "pre-receive"};
  // Named only when exactly one word is given and it is one of the two hook names.
  const bool named = paths.size() == 1 && std::ranges::count(hooks, paths[0]) == 1;
  if (arguments.ids) {
    return "--ids is for git check";
  }
  // A nearest name is suggested only when a single word was given.
  return named ? ""
               : "git hook writes pre-commit or pre-receive" +
                     (paths.size() == 1 ? DidYouMean(paths[0], hooks) : std::string());
}

// CheckGitForm checks the form of git's ACTION.
std::string CheckGitForm(const Arguments& arguments) {
  const std::string& action = arguments.action;
  if (action == "clean" || action == "smudge") {
    return CheckFilterForm(arguments);
  }
  if (action == "check" || action == "hook") {
    return CheckGuardForm(arguments);
  }
  return action.empty() ? "git needs clean, smudge, check or hook"
                        : "git has no action " + Quoted(action) +
                              DidYouMean(action, {"clean", "smudge", "check", "hook"}) +
                              "; give clean, smudge, check or hook";
}

}  // namespace

std::string CheckForm(const std::string& command, const RawValues& raw,
                      Arguments& arguments) {
  if (std::string wrong = CheckValues(raw, arguments); !wrong.empty()) {
    return wrong;
  }
  if (command == "encrypt" || command == "decrypt") {
    return CheckFileForm(arguments);
  }
  if (command == "verify") {
    // A "-" among verify's PATHs reads standard input, which only one reader may take.
    const bool input = std::ranges::find(arguments.paths, "-") != arguments.paths.end();
    if (input && (arguments.files_from == "-" || arguments.tag_file == "-")) {
      return "verify - reads standard input, which --files-from - or --tag-file - "
             "would read too";
    }
    return arguments.paths.empty() && arguments.files_from.empty() ? "no PATH given" : "";
  }
  if (command == "git") {
    return CheckGitForm(arguments);
  }
  if (command == "cat" && arguments.paths.empty()) {
    // Any other command without a FILE falls through to the message below.
    arguments.paths.emplace_back("-");  // as cat reads standard input
  }
  return arguments.paths.empty() ? "FILE is missing" : "";
}

std::uint64_t ParseCount(const std::string& text, std::uint64_t most, bool scaled) {
  std::uint64_t value = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<unsigned>(text[at] - '0');
    // This rejects an overflow before the multiplication happens: with most 1024, value 102 and
    // digit 5, the test 1020 > 1019 fails the text "1025" right there.
    if (value > most / 10 || value * 10 > most - std::min<std::uint64_t>(most, digit)) {
      return 0;  // beyond `most` already, whatever unit follows
    }
    value = value * 10 + digit;
  }
  const std::string_view unit = std::string_view(text).substr(at);
  int shift = 0;
  // Text with no leading digit, such as "", "K" or "-1", is no count.
  if (at == 0) {
    return 0;
  }
  if (!unit.empty()) {
    const std::size_t power =
        std::string_view("KMG").find(static_cast<char>(unit[0] & ~0x20));
    const std::string_view rest = unit.substr(1);
    if (!scaled || power == std::string_view::npos ||
        !(rest.empty() || rest == "B" || rest == "iB")) {
      return 0;
    }
    shift = 10 * static_cast<int>(power + 1);
  }
  // Comparing against `most` shifted down keeps the shift from overflowing: "512M" with most 2^60
  // gives 512 ≤ 2^40, so 512 << 20. A text of "0" gets here as 0, the failure value.
  return value <= (most >> shift) ? value << shift : 0;
}

}  // namespace mirdcng::tool
