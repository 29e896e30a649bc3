/*
 * Records the identities of the command's standard output and error, its tag file and its list of
 * names, so that a source found to be one of them can be passed over with the note OwnFileNote
 * builds.
 */
#include "tools/io/own_files.h"

#include <cstdio>

namespace mirdcng::tool {
namespace {

std::optional<platform::FileIdentity> IdentityOfStream(std::FILE* stream) {
  const std::optional<platform::FileState> state = platform::StateOf(stream);
  return state ? std::optional(state->identity) : std::nullopt;
}

// NamedOrInput is the identity of the file `path` names, standard input
// for "-".
std::optional<platform::FileIdentity> NamedOrInput(const std::string& path) {
  return path == "-" ? IdentityOfStream(stdin) : platform::IdentityOf(path.c_str());
}

}  // namespace

OwnFiles OwnFiles::Of(const Arguments& arguments) {
  OwnFiles own;
  const auto add = [&own](const std::optional<platform::FileIdentity>& identity,
                          const char* what) {
    // An index of zero counts as no identity, so such a file is never recorded; Which refuses it
    // too, so it can never match.
    if (identity && identity->index != 0) {
      own.files_.push_back({*identity, what});
    }
  };
  add(IdentityOfStream(stdout), "the command's standard output");
  add(IdentityOfStream(stderr), "the command's standard error");
  // A tag file is read only when -t was not given, so only then is it one of the command's files.
  if (!arguments.tag_file.empty() && !arguments.tag_given) {
    add(NamedOrInput(arguments.tag_file), "the tag file");
  }
  if (!arguments.files_from.empty()) {
    add(NamedOrInput(arguments.files_from), "the list of names");
  }
  return own;
}

const char* OwnFiles::Which(const std::optional<platform::FileIdentity>& identity) const {
  if (!identity || identity->index == 0) {
    return nullptr;
  }
  for (const OwnFile& file : files_) {
    if (file.identity == *identity) {
      return file.what;
    }
  }
  return nullptr;
}

const char* OwnFiles::WhichPath(const std::string& path) const {
  // With nothing recorded no source can match, so the path is not even looked up.
  return files_.empty() ? nullptr : Which(platform::IdentityOf(path.c_str()));
}

std::string OwnFileNote(const std::string& path, const char* what) {
  return "passed over " + path + ": it is " + what + "; not read";
}

}  // namespace mirdcng::tool
