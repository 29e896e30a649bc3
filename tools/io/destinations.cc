/*
 * Checks a destination before the library's call so that a refusal can name what is in the way,
 * and picks the metadata a result keeps. NotAFile looks up a path's type, EntryKind words a folder
 * entry's kind, ReplacesAnother compares file identities, and KeptOf reads --new-time; none keeps
 * state.
 */
#include "tools/io/destinations.h"

#include <filesystem>
#include <system_error>

#include "tools/io/native_path.h"
#include "tools/library_calls/library.h"

namespace mirdcng::tool {

std::string NotAFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // fs::status follows links. An absent path comes back as not_found and one that cannot be
  // examined as none; both give an empty answer, which leaves the library's own call to report it.
  switch (fs::status(SystemPathOf(path), error).type()) {
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
      return "";
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      // Only unrecognised types reach here; when the lookup failed, the type says nothing, so
      // nothing is claimed.
      return error ? "" : "not a regular file";
  }
}

std::string EntryKind(platform::FolderEntry::Kind kind) {
  switch (kind) {
    case platform::FolderEntry::Kind::kFolder:
      return "a folder";
    case platform::FolderEntry::Kind::kLink:
      return "a symbolic link, which is not followed";
    case platform::FolderEntry::Kind::kFifo:
      return "a FIFO";
    case platform::FolderEntry::Kind::kDevice:
      return "a device";
    case platform::FolderEntry::Kind::kSocket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

bool ReplacesAnother(const std::string& source, const std::string& destination) {
  const auto existing = platform::IdentityOf(destination.c_str());
  if (!existing) {
    return false;
  }
  const auto read = platform::IdentityOf(source.c_str());
  // A source without an identity gives false, so its failure comes from the library's call.
  return read && *read != *existing;
}

lib::SourceMetadata KeptOf(const Arguments& arguments) {
  return arguments.new_time ? lib::SourceMetadata::kModeOnly
                            : lib::SourceMetadata::kModeAndTimes;
}

}  // namespace mirdcng::tool
