// One call of encrypt or decrypt on one file, or on standard input or
// output, as the command line asks for it, and how it ends: its exit
// status and its message.
#ifndef MIRDCNG_TOOLS_COMMANDS_FILE_CALL_H_
#define MIRDCNG_TOOLS_COMMANDS_FILE_CALL_H_

#include <string>

#include "tools/io/messages.h"
#include "tools/library_calls/library.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

// One file call as the command line asks for it: its paths as used, and its
// tag.
struct Call {
  const Arguments& arguments;
  std::string source;       // SRC as used
  std::string destination;  // DST as used
  std::string tag;

  // How a path is named in messages: with --host-names, "'notes.txt.ebs'
  // (from 'notes.txt')" where the rule changed it.
  std::string Described(const std::string& given, const std::string& used) const {
    return used == given ? Quoted(used) : Quoted(used) + " (from " + Quoted(given) + ")";
  }
  std::string Source() const {
    return source == "-" ? "standard input" : Described(arguments.source, source);
  }
  std::string Destination() const {
    return destination == "-" ? "standard output"
                              : Described(arguments.destination, destination);
  }
};

// Finish turns the outcome of `verb` (done as `done`) into the exit status,
// with a message: the failure's on failure, what was done under --verbose
// (and how, when the destination was written over in place, as `in_place`
// tells).
int Finish(const Outcome& outcome, const char* verb, const char* done, const Call& call,
           const std::string& where, const lib::DestinationReport& in_place);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_COMMANDS_FILE_CALL_H_
