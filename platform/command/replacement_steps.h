// What only the mirdcng command does with a replacement of a file
// (platform/files/replacement.h), which the library's hosts never ask: one
// begun below a folder held open, one whose result keeps its source's
// stamp, and the commit of many at once with one barrier
// (tools/library_calls/commit_batch.h). Each step works on the Replacement
// it is given, which stays the one owner of the destination, its folder and
// the temporary, and removes the temporary unless it was renamed, as a
// single Commit does (docs/reliability.md).
#ifndef MIRDCNG_PLATFORM_COMMAND_REPLACEMENT_STEPS_H_
#define MIRDCNG_PLATFORM_COMMAND_REPLACEMENT_STEPS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/command/folder.h"
#include "platform/files/replacement.h"
#include "platform/outcome.h"

namespace mirdcng::platform {

// ReplacementHolder takes over replacements whose temporaries hold their
// whole new content but are not yet durable, to commit many of them at once:
// the temporaries made durable together, then renamed, then each folder
// synced once. POSIX only: on Windows each replacement commits itself
// (FlushFileBuffers), and no holder is asked.
class ReplacementHolder {
 public:
  virtual ~ReplacementHolder() = default;
  // Hold takes `written` over, or returns false and leaves it untouched, to
  // be committed at once as usual.
  [[nodiscard]] virtual bool Hold(Replacement&& written) noexcept = 0;
};

class ReplacementSteps {
 public:
  ReplacementSteps() = delete;

  // BeginAt is Replacement::Begin for the file `name` in the open `folder`,
  // which holds the temporary: the name itself is replaced, and a link there
  // is refused (ELOOP), never followed, whether it is there at the start or
  // is put there before the destination is opened.
  [[nodiscard]] static Replacement BeginAt(
      const Folder& folder, const std::string& name,
      ReplacementObserver* observer = nullptr,
      const std::optional<FileIdentity>& reading = std::nullopt);

  // BeginOver is BeginAt for the file `name` in `folder` that the command
  // opened there and holds as `source` (a Duplicate, which it takes over):
  // that file is the one replaced, and the commit refuses
  // (kDestinationChanged) should the name lead elsewhere by then. What the
  // opens of both found is not asked again, nor is whether `user`, the user
  // this process acts as, may write a file whose owner's bits let it (root:
  // any file).
  [[nodiscard]] static Replacement BeginOver(const Folder& folder,
                                             const std::string& name, ReadableFile source,
                                             std::uint32_t user,
                                             ReplacementObserver* observer = nullptr);

  // OnlyExisting is `replacement`, refused (kDestinationChanged, its
  // temporary removed) where it would make a new file: the file it was
  // begun to replace is gone, and is not made again.
  [[nodiscard]] static Replacement OnlyExisting(Replacement replacement);

  // Keep makes the result of `replacement` take `stamp` (stamp.h) instead of
  // the destination's permissions and a fresh time; called right after
  // Begin or BeginAt, before a byte is written. The temporary gets the
  // narrowed mode now (one that was wider is replaced by a fresh one made
  // narrow, so that no one who opened it can read what is written), and the
  // times just before the rename, so the result appears under its name
  // complete. A destination written in place loses the bits the stamp lacks
  // and gets the times once written, where the system lets this process.
  // Windows: the times, and a read-only source makes a read-only result. A
  // temporary that cannot be remade leaves kNoTemporary, as Begin would have.
  static void Keep(Replacement& replacement, const FileStamp& stamp);

  // CommitThrough makes Commit hand `replacement`, its temporary written and
  // its write-back begun, to `holder` (which must outlive it) instead of
  // committing it, where the holder takes it; Commit then returns kDone, and
  // the holder commits it with the steps below. Ignored on Windows.
  static void CommitThrough(Replacement& replacement, ReplacementHolder* holder);

#if !defined(_WIN32)
  // The steps of Commit for a holder, which runs each over many
  // replacements before the next: the barrier (SyncFileSystem once for the
  // temporaries on each file system, Volume, or SyncTemporary for each),
  // then RenameSynced for each, then SyncFolder once for each folder
  // (FolderIdentity). A failed step is kDestinationUnwritable with the
  // system's reason (EBADF: no temporary), and RenameSynced ends as Commit
  // does. The temporary stays open until the replacement goes.
  [[nodiscard]] static Outcome SyncTemporary(Replacement& replacement);
  [[nodiscard]] static Outcome SyncFileSystem(Replacement& replacement);
  // Volume is the file system the temporary lies on; 0 where unknown.
  [[nodiscard]] static std::uint64_t Volume(const Replacement& replacement);
  // RenameSynced makes Commit's checks and renames the temporary, which a
  // barrier made durable, over the destination; the folder is not synced.
  [[nodiscard]] static Outcome RenameSynced(Replacement& replacement);
  [[nodiscard]] static std::optional<FileIdentity> FolderIdentity(
      const Replacement& replacement);
  static void SyncFolder(Replacement& replacement);
  // SyncRenames carries every rename made on the file system of
  // `replacement`'s folder to the disk at once (syncfs through the folder,
  // opened for reading): kDone, or the system's refusal, after which each
  // folder is synced by itself.
  [[nodiscard]] static Outcome SyncRenames(Replacement& replacement);
#endif
};

// RemoveTemporary removes the temporary `name` of a replacement, as an
// observer was told of it, for a program that is about to end on a signal.
// On Windows a temporary still open goes once its writer's handle closes.
void RemoveTemporary(std::intptr_t folder, const std::string& name) noexcept;

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_COMMAND_REPLACEMENT_STEPS_H_
