// Opening files without share restrictions and without blocking, and
// measuring them.
//
// The host framework keeps its files open while it calls the library, so every
// file the library opens lets other openers read and write it meanwhile
// (Windows' _SH_DENYNO; there it may also rename or delete it, so that the
// library's own handle never stands in the way of a replacement). Paths are
// narrow byte strings, handed to the narrow open functions unchanged. No
// descriptor or handle the library opens is inherited by a child process.
//
// Only regular files are opened. Anything else that a name may reach (a FIFO,
// a device, a socket, a folder) is refused before it is opened for reading or
// writing, and again after opening, before a byte moves: a FIFO would block
// the call, a device could be read for ever, and opening some devices has
// effects of its own.
//
// Errors are errno values; on Windows the system's own codes are mapped to
// the nearest errno in one place.
#ifndef MIRDCNG_PLATFORM_FILES_SHARE_OPEN_H_
#define MIRDCNG_PLATFORM_FILES_SHARE_OPEN_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/files/stamp.h"

namespace mirdcng::platform {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// File is the one owner of an open stream; it closes it when it goes. Close a
// stream that was written with CloseFile instead, to learn whether it worked.
using File = std::unique_ptr<std::FILE, FileCloser>;

// FileIdentity tells files apart whatever path reaches them: two paths name
// the same file exactly when their identities are equal.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// FileState is what the system says of an open file that every change of its
// content moves on: which file it is, its size, and the times of its last
// write and last change. The same state before and after a reading says that
// no one wrote the file meanwhile, as far as those times can tell: the
// system stamps them from a clock that moves in ticks (a few milliseconds on
// Linux), so a write of the same length within the tick of the file's last
// change before the reading began leaves no trace in them.
struct FileState {
  FileIdentity identity;
  std::int64_t size = -1;
  FileTime modified;
  FileTime changed;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// Opened is what an open gives: the stream, or why there is none; and what the
// open learnt of the file on the way, so that no one asks the system again:
// its size when it was opened and its identity.
struct Opened {
  File file;
  bool not_regular = false;  // the name reaches something else; it was not read
  int error = 0;             // errno, when the open itself failed
  std::int64_t size = -1;    // -1 when it could not be measured
  std::optional<FileIdentity> identity;
  // Its mode and times as the open found them, before a byte was read (a
  // read may move the access time on).
  std::optional<FileStamp> stamp;
  // Its state when it was opened, for StillAsOpened; none for a pipe or a
  // terminal, whose bytes no one can change once read.
  std::optional<FileState> state;
  // What an open that asks who else holds the file found (writers.h): another
  // opener holds it open for writing, so it was not opened; or no one does,
  // as far as the system could tell.
  bool held_for_writing = false;
  bool writers_known = false;
};

// OpenForReading opens the regular file `path` for reading in binary mode.
// The stream is unbuffered: reads go from the system straight into the
// caller's memory, and no copy of the content stays behind in a stream
// buffer. Kernel files that measure 0 bytes but have content (/proc) are
// regular and are read whole.
[[nodiscard]] Opened OpenForReading(const char* path);

// UnbufferedOver is an unbuffered stream of `mode` that takes the open
// `descriptor` over; null, the descriptor closed and errno kept, when none
// can be made.
[[nodiscard]] File UnbufferedOver(int descriptor, const char* mode);

// OpenStandardInput returns a stream of its own over the process's standard
// input, for reading in binary mode, unbuffered as OpenForReading's; closing
// it leaves standard input open. Null, with errno, when none can be had.
[[nodiscard]] File OpenStandardInput();

// CheckOpensForReading opens `path` as OpenForReading does and closes it again
// at once, without making a stream of it: the Opened it returns has no
// stream, and its `not_regular` and `error` say why the open failed (neither
// set: it opened).
[[nodiscard]] Opened CheckOpensForReading(const char* path);

// FileSize returns the size of the open `file` in bytes, or -1 when it cannot
// be measured. The stream's position is not moved.
std::int64_t FileSize(std::FILE* file);

// ReadAt reads `into.size()` bytes of the open `file` from `at` bytes from its
// start, or all there is up to its end, into `into`, and returns how many it
// read; a failed read returns what came before it, with its errno in
// `error` (0 otherwise). The stream's own position is neither used nor
// moved, so that reads at different places may run on several threads at
// once (on Windows they take turns). For a file the platform opened
// (unbuffered).
[[nodiscard]] std::size_t ReadAt(std::FILE* file, std::uint64_t at,
                                 std::span<std::uint8_t> into, int& error);

// CloseFile flushes and closes `file`; returns 0, or the errno of the flush or
// close that failed. The file is released either way.
[[nodiscard]] int CloseFile(File file);

// CanRewind reports whether `file` can be set back to its start: true for a
// stream on a regular file (or a disk), false for a pipe, a terminal, or a
// stream that cannot seek. Nothing is read or moved.
[[nodiscard]] bool CanRewind(std::FILE* file);

// StateOf returns the state of the open regular file `file`; nothing for a
// pipe, a terminal or a device, or when the system will not tell.
[[nodiscard]] std::optional<FileState> StateOf(std::FILE* file);

// StillAsOpened says whether the file `opened` reads is in the state it was
// opened in (true when no state was taken: there is nothing a writer could
// have changed). Asked once its last byte is read, it tells a reading of one
// unchanged file from one that may mix two versions of it.
[[nodiscard]] inline bool StillAsOpened(std::FILE* file,
                                        const std::optional<FileState>& state) {
  return !state || StateOf(file) == state;
}
[[nodiscard]] inline bool StillAsOpened(const Opened& opened) {
  return StillAsOpened(opened.file.get(), opened.state);
}

// StreamSource is what the open stream `stream` gives as a source: itself,
// its size where it can be measured (a regular file; -1 otherwise: a pipe, a
// terminal), and its state from now, unless `state` says what it was when
// the stream was opened. It has no identity.
[[nodiscard]] inline Opened StreamSource(File stream,
                                         std::optional<FileState> state = std::nullopt) {
  if (!state) {
    state = StateOf(stream.get());
  }
  const std::int64_t size = state ? state->size : FileSize(stream.get());
  return Opened{std::move(stream), false, 0, size, std::nullopt, std::nullopt, state};
}

// IdentityOf returns the identity of the file at `path` (that of an open file
// is in its Opened); nothing when it cannot be learnt (no such file, say).
std::optional<FileIdentity> IdentityOf(const char* path);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_SHARE_OPEN_H_
