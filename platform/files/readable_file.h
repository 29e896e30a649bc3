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
// Errors are errno values; Windows' own codes are mapped to the nearest one
// in one place (windows_files.h).
#ifndef MIRDCNG_PLATFORM_FILES_READABLE_FILE_H_
#define MIRDCNG_PLATFORM_FILES_READABLE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "platform/files/attributes.h"
#include "platform/files/stamp.h"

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

// IoResult is how a read or a write went: how many bytes it moved and, when it
// stopped short for a failure, the system's error (0 otherwise: a read that
// moved fewer bytes than asked with no error found the end).
struct IoResult {
  std::size_t count = 0;
  int error = 0;
};

class ReadableFile {
 public:
  // Why an open gave no file.
  enum class Refusal {
    kNone,
    kNotRegular,      // the name reaches something else; it was not opened
    kHeldForWriting,  // another opener holds it open for writing (writers.h)
    kWritersUnasked,  // whether anyone does cannot be asked (writers.h, Unasked)
    kNoWriter,        // a FIFO that no process writes to (standard_streams.h)
    kFailed,          // error(): the system refused the open
  };

  ReadableFile() = default;  // no file
  ~ReadableFile();
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // Refused is no file, for `refusal` (and the system's `error`).
  [[nodiscard]] static ReadableFile Refused(Refusal refusal, int error = 0);

  explicit operator bool() const { return handle_ != kNoHandle; }
  Refusal refusal() const { return refusal_; }
  int error() const { return error_; }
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
  // Its state when it was opened, for StillAsOpened; none for a pipe or a
  // terminal, whose bytes no one can change once read.
  const std::optional<FileState>& state() const { return state_; }
  // AtPlaces says whether it can be read at places (a regular file, not a
  // pipe), and its reading set back.
  bool AtPlaces() const { return state_.has_value(); }

  // Read reads the next `into.size()` bytes in sequence, or all there are up
  // to the end; fewer with no error means the end came first.
  [[nodiscard]] IoResult Read(std::span<std::uint8_t> into);
  // ReadTwo reads in sequence into `first` and then `second`, as Read of each
  // in turn would, in one call to the system where it can (POSIX's preadv).
  [[nodiscard]] IoResult ReadTwo(std::span<std::uint8_t> first,
                                 std::span<std::uint8_t> second);
  // ReadAt reads `into.size()` bytes from `at` bytes from the file's start,
  // or all there are up to its end; the place of its reading in sequence is
  // neither used nor moved. For a file that AtPlaces; reads at different
  // places may run on several threads at once (on Windows they take turns).
  [[nodiscard]] IoResult ReadAt(std::uint64_t at, std::span<std::uint8_t> into) const;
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
  // What writers.h's question found: no one holds it open for writing, or
  // someone does, and it is closed unread.
  void MarkWritersKnown() { writers_known_ = true; }
  void RefuseHeldForWriting();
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
  void Close();
  IoResult ReadInTurn(std::span<std::uint8_t> first, std::span<std::uint8_t> second);

  std::intptr_t handle_ = kNoHandle;
  Refusal refusal_ = Refusal::kFailed;
  int error_ = 0;
  bool writers_known_ = false;
  std::int64_t size_ = -1;
  std::uint64_t place_ = 0;
  std::optional<FileIdentity> identity_;
  std::optional<FileStamp> stamp_;
  std::optional<FileState> state_;
  std::optional<std::uint8_t> put_back_;
};

// OpenForReading opens the regular file `path` for reading, shared with every
// other opener.
[[nodiscard]] ReadableFile OpenForReading(const char* path);

// CheckOpensForReading opens `path` as OpenForReading does and closes it again
// at once: the file it returns is never open, and its refusal() says why the
// open failed (kNone: it opened).
[[nodiscard]] ReadableFile CheckOpensForReading(const char* path);

// IdentityOf returns the identity of the file at `path` (that of an open file
// is its own); nothing when it cannot be learnt (no such file, say).
[[nodiscard]] std::optional<FileIdentity> IdentityOf(const char* path);

// StateOf returns the state of the regular file open as the stream `file` (a
// standard stream, say); nothing for a pipe, a terminal or a device, or when
// the system will not tell. CanRewind says whether such a stream can be set
// back to its start: a file, not a pipe or a terminal.
[[nodiscard]] std::optional<FileState> StateOf(std::FILE* file);
[[nodiscard]] bool CanRewind(std::FILE* file);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_READABLE_FILE_H_
