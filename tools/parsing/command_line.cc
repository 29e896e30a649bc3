#include "tools/parsing/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/io/messages.h"
#include "tools/parsing/command_forms.h"
#include "tools/parsing/command_options.h"
#include "tools/parsing/nearest_names.h"

namespace mirdcng::tool {
namespace {

Invocation Usage(std::string text, int status) {
  Invocation invocation;
  invocation.text = std::move(text);
  invocation.status = status;
  return invocation;
}

// Wrong says what is wrong with the command line, and where to read more.
Invocation Wrong(const std::string& what, const std::string& command = "") {
  const std::string help =
      command.empty() ? "mirdcng --help" : "mirdcng " + command + " --help";
  return Usage("mirdcng: " + what + "; see " + help + "\n", kExitUsage);
}

// CommandNames are the names of the commands of `app`, help included.
std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
  }
  return names;
}

// UnknownCommand says that no command is named `name`, and which one it may
// have meant.
Invocation UnknownCommand(const CLI::App& app, const std::string& name) {
  return Wrong("unknown command " + Quoted(name) + DidYouMean(name, CommandNames(app)));
}

// OptionNames are the long options of `command` (the program's own, when it
// is null).
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : (command != nullptr ? command : &app)->get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
  }
  return names;
}

// HelpOf is the help text of the command named `name` (help included), or
// what is wrong.
Invocation HelpOf(const CLI::App& app, const std::string& name) {
  if (name.empty()) {
    // Asked of the formatter: the program's help() would give the parsed
    // command's, help's own.
    return Usage(
        app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal),
        kExitOk);
  }
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == name) {
      return Usage(command->help("mirdcng"), kExitOk);
    }
  }
  return UnknownCommand(app, name);
}

// LeftOver says what the parser could not place, as it was given: an option
// that the command does not have, which includes a word such as "-9" that
// the parser takes for a path, or else a word too many. Empty when none.
// Words after "--" are not among them yet.
std::string LeftOver(const CLI::App& app, const Arguments& arguments,
                     const std::string& command) {
  const std::vector<std::string> extra = app.remaining(true);
  std::vector<std::string> words = extra;
  words.insert(words.end(), arguments.paths.begin(), arguments.paths.end());
  words.push_back(arguments.source);
  const auto option = std::find_if(
      words.begin(), words.end(),
      [](const std::string& word) { return word.size() > 1 && word[0] == '-'; });
  if (option != words.end()) {
    const CLI::App* given = command.empty() ? nullptr : app.get_subcommand(command);
    return (command.empty() ? "unknown option " + Quoted(*option)
                            : command + " has no option " + Quoted(*option)) +
           DidYouMean(*option, OptionNames(app, given));
  }
  return extra.empty() ? "" : "unexpected argument " + Quoted(extra.front());
}

// SingleDash says what is wrong with a long option given with one dash
// ("-tag"), which the parser would read as short options bundled ("-t ag"):
// the first word before `parsed` that is a long option of the command
// `word` (the program's, when empty) but for its second dash. Empty when
// none is.
std::string SingleDash(const CLI::App& app, const std::string& word, int parsed,
                       const char* const* argv) {
  const CLI::App* given = word.empty() ? nullptr : app.get_subcommand(word);
  const std::vector<std::string> names = OptionNames(app, given);
  for (int i = 1; i < parsed; ++i) {
    const std::string given_word = argv[i];
    if (given_word.size() < 4 || given_word[0] != '-' || given_word[1] == '-') {
      continue;
    }
    const std::string meant = "-" + given_word.substr(0, given_word.find('='));
    if (std::find(names.begin(), names.end(), meant) != names.end()) {
      return (word.empty() ? "unknown option " : word + " has no option ") +
             Quoted(given_word) + " (did you mean " + Quoted(meant) + "?)";
    }
  }
  return "";
}

// ParserError words what the parser refused, in the command's own terms.
// `last` is the last word it was given: an option lacks its value only
// there, as it takes the word that follows it whatever that word is.
std::string ParserError(const CLI::Error& error, const std::string& last) {
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && last.size() > 1 &&
      last[0] == '-') {
    // "--tag" or "--tag=", or short options bundled, the last taking a value.
    const std::string option = last.rfind("--", 0) == 0
                                   ? last.substr(0, last.find('='))
                                   : "-" + last.substr(last.size() - 1);
    return "option " + option + " needs a value";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return "no command given";
  }
  return std::string("the command line is wrong: ") + error.what();
}

// CommandWord is the first word of `argv` that names a command, or empty.
std::string CommandWord(int argc, const char* const* argv,
                        const std::vector<Subcommand>& commands) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "help" ||
        std::any_of(commands.begin(), commands.end(), [&](const Subcommand& command) {
          return command.app->get_name() == word;
        })) {
      return word;
    }
    if (word.empty() || word[0] != '-' || word == "--") {
      break;
    }
  }
  return "";
}

// AfterMark takes the words after "--" out of the parser's sight: they are
// paths whatever they look like. (The parser would end a command at "--"
// once its paths had their first word.) Returns how many words it leaves.
int AfterMark(int argc, const char* const* argv, std::vector<std::string>& after) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      after.assign(argv + i + 1, argv + argc);
      return i;
    }
  }
  return argc;
}

// TakePaths gives the command the words that followed "--". What is wrong,
// or empty.
std::string TakePaths(const std::string& command, std::vector<std::string> after,
                      Arguments& arguments) {
  if (command != "help") {
    arguments.paths.insert(arguments.paths.end(), after.begin(), after.end());
    return "";
  }
  if (!after.empty() && arguments.source.empty()) {
    arguments.source = after.front();
    after.erase(after.begin());
  }
  return after.empty() ? "" : "unexpected argument " + Quoted(after.front());
}

// Parse runs the parser over the words before "--", `word` being the
// command's: nothing when it placed them, else what to print instead (help,
// the version, or what is wrong).
std::optional<Invocation> Parse(CLI::App& app, int argc, int parsed,
                                const char* const* argv, const std::string& word) {
  const std::string last = argv[parsed - 1];
  app.failure_message([&word, &last](const CLI::App*, const CLI::Error& error) {
    return Wrong(ParserError(error, last), word).text;
  });
  try {
    app.parse(parsed, argv);
  } catch (const CLI::CallForHelp&) {
    return HelpOf(app, word);
  } catch (const CLI::CallForVersion& version) {
    // The parser stops at the version: what follows it would go unread.
    const auto* other = std::find_if(argv + 1, argv + argc, [](const char* given) {
      return std::strcmp(given, "-V") != 0 && std::strcmp(given, "--version") != 0;
    });
    if (other != argv + argc) {
      return Wrong("unexpected argument " + Quoted(*other) + " with --version");
    }
    return Usage(std::string(version.what()) + "\n", kExitOk);
  } catch (const CLI::ParseError& error) {
    // Worded by the failure-message hook above.
    std::ostringstream output;
    std::ostringstream said;
    app.exit(error, output, said);
    return Usage(said.str(), kExitUsage);
  }
  return std::nullopt;
}

// Complete checks what the parser placed for the command `word` and picks
// the command to run, the words after "--" (`after`) taken as its paths.
Invocation Complete(const CLI::App& app, const std::vector<Subcommand>& commands,
                    const std::string& word, std::vector<std::string> after,
                    Invocation invocation, RawValues raw) {
  if (const std::string wrong = LeftOver(app, invocation.arguments, word);
      !wrong.empty()) {
    return Wrong(wrong, word);
  }
  const CLI::App* given = app.get_subcommands().front();
  if (std::string wrong = TakePaths(word, std::move(after), invocation.arguments);
      !wrong.empty()) {
    return Wrong(wrong, word);
  }
  if (given->get_name() == "help") {
    return HelpOf(app, invocation.arguments.source);
  }
  raw.tag_given =
      given->get_option_no_throw("--tag") != nullptr && given->count("--tag") > 0;
  if (const std::string wrong = CheckForm(word, raw, invocation.arguments);
      !wrong.empty()) {
    return Wrong(wrong, word);
  }
  for (const Subcommand& command : commands) {
    if (command.app == given) {
      invocation.run = command.run;
    }
  }
  return invocation;
}

}  // namespace

Invocation ParseCommandLine(int argc, const char* const* argv) {
  Invocation invocation;
  RawValues raw;
  CLI::App app{"Encrypts, decrypts and shows the framework's .ebs files.", "mirdcng"};
  const std::vector<Subcommand> commands = DefineParser(app, invocation.arguments, raw);
  if (argc < 2) {
    return Usage(app.help(), kExitUsage);
  }
  const std::string first = argv[1];
  const std::string word = CommandWord(argc, argv, commands);
  if (word.empty() && first.rfind('-', 0) != 0) {
    return UnknownCommand(app, first);
  }
  // Before a command, the parser would only miss the command.
  if (word.empty() && first.rfind("--", 0) == 0 && first != "--" &&
      app.get_option_no_throw(first.substr(0, first.find('='))) == nullptr) {
    return Wrong("unknown option " + Quoted(first) +
                 DidYouMean(first, OptionNames(app, nullptr)));
  }
  std::vector<std::string> after;
  const int parsed = AfterMark(argc, argv, after);
  if (const std::string wrong = SingleDash(app, word, parsed, argv); !wrong.empty()) {
    return Wrong(wrong, word);
  }
  if (std::optional<Invocation> instead = Parse(app, argc, parsed, argv, word)) {
    return std::move(*instead);
  }
  return Complete(app, commands, word, std::move(after), std::move(invocation), raw);
}

}  // namespace mirdcng::tool
