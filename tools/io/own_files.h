// The files the command itself writes or reads besides its sources: its
// standard output and error where they are files, the tag file and the list
// of names. None is ever taken as a source, as tar never archives its own
// archive: sealing one would turn the command's own messages, key or list
// into a container under its feet. Asked before a source is opened, so that
// the command's own descriptors never count as another program's.
#ifndef MIRDCNG_TOOLS_IO_OWN_FILES_H_
#define MIRDCNG_TOOLS_IO_OWN_FILES_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/library_calls/library.h"
#include "tools/parsing/command_line.h"

namespace mirdcng::tool {

struct OwnFile {
  platform::FileIdentity identity;
  const char* what;  // "the command's standard output"
};

class OwnFiles {
 public:
  // Of is the command's own files as `arguments` and its standard streams
  // make them now.
  [[nodiscard]] static OwnFiles Of(const Arguments& arguments);

  // Which says what the file `identity` is to the command, when it is one
  // of them; null when it is none (or its identity is not known).
  [[nodiscard]] const char* Which(
      const std::optional<platform::FileIdentity>& identity) const;
  // WhichPath is Which of the file `path` leads to.
  [[nodiscard]] const char* WhichPath(const std::string& path) const;

 private:
  std::vector<OwnFile> files_;
};

// OwnFileNote is the word a run says of the source `path` (quoted), which
// is `what`: it is passed over.
std::string OwnFileNote(const std::string& path, const char* what);

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_OWN_FILES_H_
