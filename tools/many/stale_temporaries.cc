/*
 * Reports temporaries that an interrupted run left behind, recognises their names, and decides for
 * each one whether it is being written, left or removed. ReportStale groups a walk's stale paths
 * by folder and returns kExitFailed whenever there are any. IsTemporary matches the exact name
 * shape. MeetTemporary probes a file by opening it while denying writers, and removes it only when
 * asked to and when its writers can be known.
 */
#include "tools/many/stale_temporaries.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "tools/io/messages.h"
#include "tools/io/native_path.h"

namespace mirdcng::tool {

int ReportStale(const Walk& walk, bool removing, bool verbose) {
  if (walk.stale.empty()) {
    return kExitOk;
  }
  // Folders are kept in first-seen order without duplicates, and the message names only the first
  // three of them.
  std::vector<std::string> folders;
  for (const std::string& path : walk.stale) {
    std::string folder = TextOf(PathOf(path).parent_path());
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
    if (verbose) {
      Complain("left " + Quoted(path) + ": a temporary of an interrupted run");
    }
  }
  std::string where;
  for (std::size_t i = 0; i < folders.size() && i < 3; ++i) {
    where += (i == 0 ? " in " : ", ") + Quoted(folders[i]);
  }
  // For example, five folders give three quoted names followed by " and 2 more folders".
  if (folders.size() > 3) {
    where += " and " + std::to_string(folders.size() - 3) + " more folders";
  }
  const std::size_t count = walk.stale.size();
  Complain("found " + std::to_string(count) +
           (count == 1 ? " temporary" : " temporaries") + " left by an interrupted run" +
           where + " (named .NAME.mirdcng-*.tmp; they may hold plaintext); " +
           (removing
                ? "they were left: they are another user's, or the system cannot "
                  "tell whether a run still writes them; their owner removes them by "
                  "hand once no run is writing"
                : "give --remove-temporaries to remove them"));
  return kExitFailed;
}

bool IsTemporary(const std::string& name) {
  // ".NAME.mirdcng-", 16 digits of the random part ("0"-"9", "a"-"v"), then
  // ".tmp", NAME being the destination's name cut to at most 100 bytes.
  constexpr std::size_t kRandom = 16;
  constexpr std::size_t kNameKept = 100;
  constexpr std::string_view kMarker = ".mirdcng-";
  constexpr std::string_view kEnd = ".tmp";
  const std::string_view whole = name;
  const std::size_t fixed = kMarker.size() + kRandom + kEnd.size();
  // fixed is 9+16+4=29, so a name must be at least 31 bytes (the leading dot plus one NAME byte)
  // and at most 130 bytes.
  if (whole.size() < 2 + fixed || whole.size() > 1 + kNameKept + fixed ||
      whole.front() != '.' || !whole.ends_with(kEnd)) {
    return false;
  }
  // The random part is the 16 bytes just before ".tmp", and the marker must sit directly before
  // it.
  const std::string_view random =
      whole.substr(whole.size() - kEnd.size() - kRandom, kRandom);
  return whole.substr(whole.size() - fixed, kMarker.size()) == kMarker &&
         std::ranges::all_of(random, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'v');
         });
}

TemporaryMet MeetTemporary(const platform::Folder& folder, const std::string& name,
                           bool remove, Outcome& why) {
  platform::ReadableFile looked = platform::OpenDenyingWritersAt(folder, name);
  const bool writing = looked.status().cause == Cause::kSourceHeldForWriting;
  const bool known = looked.writers_known();
  looked = platform::ReadableFile();  // only asked: closed before any removal
  if (writing) {
    return TemporaryMet::kBeingWritten;
  }
  // When writers cannot be known, a file that is not seen as being written might still be written,
  // so it is left.
  if (!remove || !known) {
    return TemporaryMet::kLeft;
  }
  why = folder.RemoveOwn(name);
  if (why.error == EPERM) {
    return TemporaryMet::kLeft;  // another user's: theirs to remove
  }
  return why.done() ? TemporaryMet::kRemoved : TemporaryMet::kNotRemoved;
}

}  // namespace mirdcng::tool
