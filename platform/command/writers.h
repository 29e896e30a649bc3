// Opening a source that no other program is writing, for the mirdcng command:
// a file that another program has open for writing may be read half old and
// half new, with nothing in its times to tell (the system stamps them when a
// write begins), so the command asks the system who holds it before it reads
// a byte, and refuses the file while someone does. The exports never ask:
// their host may hold its own file open for writing, and the question costs
// what a host's call must not (on Linux, a signal sent to the process).
//
// Linux: a read lease, taken and released at once, is refused (EAGAIN)
// exactly while any descriptor or shared writable mapping has the file open
// for writing. It cannot be asked of another owner's file without CAP_LEASE
// (EACCES), nor on file systems without leases (EINVAL); and where it is
// granted it cannot see every writer on a layered file system (a writer of
// the layer below) or a network one (a writer on another machine). A
// WriterCheck counts such files, which have only the check once the file is
// read, or refuses them.
// WARNING: while the lease is held, a writer's open sends this process SIGIO,
// whose default action ends it; a program that calls these sets its own
// disposition of SIGIO first.
//
// Windows: the stream's handle shares reading and deletion but not writing,
// so an open for writing fails while one is open, and the file stays closed
// to new writers until the stream is closed; it can still be renamed over.
// The answer is always known.
#ifndef MIRDCNG_PLATFORM_COMMAND_WRITERS_H_
#define MIRDCNG_PLATFORM_COMMAND_WRITERS_H_

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/command/folder.h"
#include "platform/files/readable_file.h"

namespace mirdcng::platform {

// Unasked is why the system cannot say whether another program writes a
// file, as the error of the kSourceWritersUnasked status() of a file refused
// for it.
enum class Unasked : int {
  kNone = 0,
  kAnotherOwner = EACCES,  // another owner's file, without CAP_LEASE
  kNoLeases = EINVAL,      // a file system that grants no lease
  kLayered = EXDEV,        // a layered file system: its lower files' writers
  kRemote = ENOLCK,        // a network or user-space file system: other machines'
};
inline constexpr Unasked kUnaskedKinds[] = {Unasked::kAnotherOwner, Unasked::kNoLeases,
                                            Unasked::kLayered, Unasked::kRemote};

// WriterCheck is how a run meets files that cannot be asked: refused
// (kSourceWritersUnasked, its error the Unasked), or read
// with the change check alone and counted. Its counts may be read and added
// to from several threads at once.
class WriterCheck {
 public:
  explicit WriterCheck(bool refuse_unasked) : refuse_(refuse_unasked) {}

  bool refuses() const { return refuse_; }
  // Met counts a file that could not be asked, for `why`.
  void Met(Unasked why) { counts_[Index(why)].fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t count(Unasked why) const {
    return counts_[Index(why)].load(std::memory_order_relaxed);
  }

  // What the file system of `volume` keeps from a lease's answer, once
  // asked (kLayered, kRemote, or kNone): the same for all its files, so
  // that a run asks the system once per file system.
  std::optional<Unasked> VolumeKnown(std::uint64_t volume) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = volumes_.find(volume);
    return found == volumes_.end() ? std::nullopt : std::optional(found->second);
  }
  void RememberVolume(std::uint64_t volume, Unasked kind) {
    const std::lock_guard<std::mutex> lock(mutex_);
    volumes_.emplace(volume, kind);
  }

 private:
  static std::size_t Index(Unasked why) {
    std::size_t index = 0;
    while (index + 1 < std::size(kUnaskedKinds) && kUnaskedKinds[index] != why) {
      ++index;
    }
    return index;
  }
  bool refuse_;
  std::array<std::atomic<std::uint64_t>, std::size(kUnaskedKinds)> counts_{};
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Unasked> volumes_;
};

// OpenDenyingWriters is OpenForReading of `path`, refused as
// kSourceHeldForWriting (no file, nothing read) while another opener holds
// it open for writing; writers_known() says whether the system could tell
// that no one did. Where it cannot, `check` (when given) counts or refuses
// the file.
[[nodiscard]] ReadableFile OpenDenyingWriters(const char* path,
                                              WriterCheck* check = nullptr);

// OpenDenyingWritersAt is OpenForReadingAt with the same question.
[[nodiscard]] ReadableFile OpenDenyingWritersAt(const Folder& folder,
                                                const std::string& name,
                                                WriterCheck* check = nullptr,
                                                bool looked = false);

// AskWriters asks the same of the regular file `file` (standard input from a
// file, say), when it is open for reading only; when someone holds it for
// writing, it is closed unread and refused as kSourceHeldForWriting. A pipe,
// or a file open for writing too, cannot be asked, nor counted (Windows:
// nothing is asked).
void AskWriters(ReadableFile& file, WriterCheck* check = nullptr);

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_WRITERS_H_
