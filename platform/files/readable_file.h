// Reading files: the one place above the system where a file is opened for
// reading and its bytes are read, so that no layer above calls the system's
// file functions or reads errno.
//
// A ReadableFile is opened once, with what the open learnt of it: which file
// it is, its size, the state it was opened in and the mode and times a result
// may take of it. It is read in sequence, from where its reading stands, and,
// where it is a regular file, at any 64-bit offset, without moving that
// place, from several threads at once. No stream buffer stands between the
// system and the caller's memory, so no copy of a plaintext stays behind in
// one.
//
// The host framework keeps its files open while it calls the library, so
// every file opened here lets other openers read and write it meanwhile
// (Windows' _SH_DENYNO; there it may also rename or delete it). Paths are
// narrow byte strings, handed to the narrow open functions unchanged. No
// descriptor or handle opened here is inherited by a child process. Only
// regular files are opened: a name that reaches anything else (a FIFO, a
// device, a socket, a folder) is refused before it is opened, and again after
// opening: a FIFO would block the call, a device could be read for ever.
//
// Failures are Outcomes (platform/outcome.h), with the system's reason as an
// errno value; Windows' own codes are mapped to the nearest one in one place
// (windows_files.h).
#ifndef MIRDCNG_PLATFORM_FILES_READABLE_FILE_H_
#define MIRDCNG_PLATFORM_FILES_READABLE_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "platform/files/attributes.h"
#include "platform/files/stamp.h"
#include "platform/outcome.h"

namespace mirdcng::platform {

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

// FileFacts is who owns a file, who may use it, how many names it has and
// where it is mounted, as its open found them. POSIX; Windows tells the
// names alone (its mode is the stamp's).
struct FileFacts {
  unsigned mode = 0;  // permission, setid and sticky bits (07777)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 1;
  std::uint64_t mount = 0;  // the mount it was reached through; 0 where unknown
};

class ReadableFile {
 public:
  ReadableFile() = default;  // no file
  ~ReadableFile();
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Refused is no file, for `why`: kSourceNotRegular (the name reaches
  // something else; it was not opened), kSourceHeldForWriting or
  // kSourceWritersUnasked (writers.h's question, its error the Unasked),
  // kSourceNoWriter (standard_streams.h's FIFOs), or kSourceCannotOpen with
  // the system's reason.
  [[nodiscard]] static ReadableFile Refused(const Outcome& why);

  explicit operator bool() const { return handle_ != kNoHandle; }
  // Why there is no file, as Refused was told; kDone for a file that opened.
  // A file never opened, or moved from, cannot be opened (EIO).
  const Outcome& status() const { return status_; }
  // Set by the opens that ask who else holds the file (writers.h): no one
  // holds it open for writing, as far as the system could tell.
  bool writers_known() const { return writers_known_; }

  // Its size as measured when it was opened, from its start; -1 for a pipe.
  std::int64_t size() const { return size_; }
  // Where its reading in sequence stands, from its start.
  std::uint64_t place() const { return place_; }
  // Left is what is left to read from there, as measured; -1 when unknown.
  std::int64_t Left() const;
  // Its identity and the stamp a result may take of it, as the open found
  // them (none for a pipe).
  const std::optional<FileIdentity>& identity() const { return identity_; }
  const std::optional<FileStamp>& stamp() const { return stamp_; }
  // Who owns it and how many names it has, as the open found them (none for
  // a pipe).
  const std::optional<FileFacts>& facts() const { return facts_; }
  // Its state when it was opened, for StillAsOpened; none for a pipe or a
  // terminal, whose bytes no one can change once read.
  const std::optional<FileState>& state() const { return state_; }
  // AtPlaces says whether it can be read at places (a regular file, not a
  // pipe), and its reading set back.
  bool AtPlaces() const { return state_.has_value(); }

  // Read reads the next `into.size()` bytes in sequence, or all there are up
  // to the end, and says in `got` how many it read: fewer, and kDone, means
  // the end came first. A read the system refused is kSourceReadFailed, `got`
  // saying how many came before it.
  [[nodiscard]] Outcome Read(std::span<std::uint8_t> into, std::size_t& got);
  // ReadTwo reads in sequence into `first` and then `second`, as Read of each
  // in turn would, in one call to the system where it can (POSIX's preadv);
  // `got` counts the bytes of both.
  [[nodiscard]] Outcome ReadTwo(std::span<std::uint8_t> first,
                                std::span<std::uint8_t> second, std::size_t& got);
  // ReadAt reads `into.size()` bytes from `at` bytes from the file's start,
  // or all there are up to its end, as Read does; the place of its reading in
  // sequence is neither used nor moved. For a file that AtPlaces; reads at
  // different places may run on several threads at once (on Windows they
  // take turns). The first bytes that Read gave from its start are given
  // again as they were then, unread: what a look at them found stands.
  [[nodiscard]] Outcome ReadAt(std::uint64_t at, std::span<std::uint8_t> into,
                               std::size_t& got) const;
  // MoveTo sets its reading in sequence to `at`; false, nothing moved, for a
  // file that is not AtPlaces.
  [[nodiscard]] bool MoveTo(std::uint64_t at);

  // StillAsOpened says whether the file is in the state it was opened in (true
  // when no state was taken: there is nothing a writer could have changed).
  // Asked once its last byte is read, it tells a reading of one unchanged
  // file from one that may mix two versions of it.
  [[nodiscard]] bool StillAsOpened() const;

  // AccessOf is who may read and write the file (attributes.h).
  [[nodiscard]] Access AccessOf() const;

  // Duplicate is a second handle of the same open file, with what its open
  // found, read from its start; no file (kSourceCannotOpen, with the system's
  // reason) when the system gives none. The command's alone: its platform
  // (platform/command) defines it.
  [[nodiscard]] ReadableFile Duplicate() const;

  // The system's handle: a descriptor on POSIX, a HANDLE on Windows; for the
  // platform's own calls.
  std::intptr_t handle() const { return handle_; }
  // Release gives the handle up to the caller, who closes it.
  [[nodiscard]] std::intptr_t Release() { return std::exchange(handle_, kNoHandle); }

  // Adopt makes the open `handle`, reached by opening a regular file or
  // taken over from a stream, a ReadableFile: `sequential` for a pipe, which
  // is read in sequence alone. It measures it, and its reading begins at
  // `place`.
  [[nodiscard]] static ReadableFile Adopt(std::intptr_t handle, bool sequential,
                                          std::uint64_t place = 0);
  // What writers.h's question found: no one holds it open for writing.
  void MarkWritersKnown() { writers_known_ = true; }
  // PutBack makes `byte`, read from a pipe to learn whether a writer is
  // there, the first that the next Read gives.
  void PutBack(std::uint8_t byte) { put_back_ = byte; }
  // TakePutBack hands that byte, if any, to a caller that reads on from the
  // handle itself (StreamOf).
  std::optional<std::uint8_t> TakePutBack() {
    return std::exchange(put_back_, std::nullopt);
  }

 private:
  // No file: -1, which is also Windows' INVALID_HANDLE_VALUE.
  static constexpr std::intptr_t kNoHandle = -1;
  // What a file that did not open says of itself.
  static constexpr Outcome kNotOpened = {Cause::kSourceCannotOpen, EIO};
  void Close();
  Outcome ReadInTurn(std::span<std::uint8_t> first, std::span<std::uint8_t> second,
                     std::size_t& got);
  // Copied is this file's facts on `handle`, a second handle of it.
  ReadableFile Copied(std::intptr_t handle) const;
  // KeepHead keeps what a read in sequence from the start gave; FromHead
  // serves a read at places from it, false when it holds too little.
  void KeepHead(std::span<const std::uint8_t> read);
  bool FromHead(std::uint64_t at, std::span<std::uint8_t> into, std::size_t& got) const;

  std::intptr_t handle_ = kNoHandle;
  Outcome status_ = kNotOpened;
  bool writers_known_ = false;
  std::int64_t size_ = -1;
  std::uint64_t place_ = 0;
  std::optional<FileIdentity> identity_;
  std::optional<FileStamp> stamp_;
  std::optional<FileState> state_;
  std::optional<FileFacts> facts_;
  std::optional<std::uint8_t> put_back_;
  // The first bytes read in sequence from its start, for ReadAt.
  std::array<std::uint8_t, 32> head_{};
  std::size_t head_length_ = 0;
};

// OpenForReading opens the regular file `path` for reading, shared with every
// other opener.
[[nodiscard]] ReadableFile OpenForReading(const char* path);

// CheckOpensForReading opens `path` as OpenForReading does and closes it again
// at once, nothing read: kDone when it opened, else why not, as the status()
// of the file OpenForReading would have refused.
[[nodiscard]] Outcome CheckOpensForReading(const char* path);

// CanRewind says whether the open stream `file` (a host's) can be set back to
// its start: a file, not a pipe or a terminal.
[[nodiscard]] bool CanRewind(std::FILE* file);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_READABLE_FILE_H_
