// The system's steps of replacing a file whole: a temporary beside the
// destination, flushed to the disk and renamed over it (on Linux the folder
// is then synced). Each step reports what the system refused, as an errno
// value (as in readable_file.h); whether to fall back to writing in place is
// fileops/destination.h's to decide. The contract callers see is stated
// once, in include/mirdcng/mirdcng.h ("Writing a destination").
//
// The temporary is named ".<destination's name>.mirdcng-<random>.tmp" (the
// name cut to 100 bytes; the random part is drawn anew for every temporary and
// a name taken is never followed or reused), created exclusively and readable
// by its owner alone until it has the destination's owner and permissions.
#ifndef MIRDCNG_PLATFORM_FILES_REPLACEMENT_H_
#define MIRDCNG_PLATFORM_FILES_REPLACEMENT_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/attributes.h"
#include "platform/files/readable_file.h"
#include "platform/files/stamp.h"
#include "platform/files/writable_file.h"

namespace mirdcng::platform {

class Folder;
class Replacement;

// kRenamesOverOpenFiles says whether the system renames a temporary over a
// file that this process holds open: POSIX does; Windows refuses while any
// handle of it is open, this process's own reading of it included.
#if defined(_WIN32)
inline constexpr bool kRenamesOverOpenFiles = false;
#else
inline constexpr bool kRenamesOverOpenFiles = true;
#endif

// ReplacementObserver is told, by every Replacement begun with it, which
// temporaries exist and when an in-place write is under way, so that a
// program ending on a signal can let each in-place write end (whole or put
// back) and remove every temporary first. Its calls come from any thread.
class ReplacementObserver {
 public:
  virtual ~ReplacementObserver() = default;

  // BeginChange is asked before a temporary is created and before a
  // destination is first written in place; false refuses (the program is
  // stopping), and the creation or the write then fails with ECANCELED. Each
  // true is followed by one EndChange: right after the creation, or once the
  // in-place write is over, the destination whole or put back.
  virtual bool BeginChange() noexcept = 0;
  virtual void EndChange() noexcept = 0;
  // TemporaryMade: between BeginChange and EndChange, the temporary `name`
  // now exists, relative to the open folder `folder` (or a whole path, where
  // `folder` is -1). False when it cannot be kept track of: it is then
  // removed again and its creation fails with ENOMEM. TemporaryGone: it no
  // longer exists under that name (removed, or renamed over its
  // destination); `folder` is still open.
  virtual bool TemporaryMade(std::intptr_t folder, const std::string& name) noexcept = 0;
  virtual void TemporaryGone(std::intptr_t folder, const std::string& name) noexcept = 0;
};

// ReplacementHolder takes over replacements whose temporaries hold their
// whole new content but are not yet durable, to commit many of them at once
// (tools/library_calls/commit_batch.h): the temporaries made durable together, then
// renamed, then each folder synced once. POSIX only: on Windows each
// replacement commits itself (FlushFileBuffers), and no holder is asked.
class ReplacementHolder {
 public:
  virtual ~ReplacementHolder() = default;
  // Hold takes `written` over, or returns false and leaves it untouched, to
  // be committed at once as usual.
  [[nodiscard]] virtual bool Hold(Replacement&& written) noexcept = 0;
};

// Replacement is the one owner of what replacing one destination holds: the
// destination itself, open for writing when it exists; its folder; and the
// temporary beside it. Unless Commit has renamed the temporary over the
// destination, the temporary is removed when the object goes.
class Replacement {
 public:
  // How Begin left the destination.
  enum class State {
    kReady,        // a temporary is open for the new content: stream()
    kNoTemporary,  // error(): the system refused the temporary (its folder,
                   // its creation, or the destination's owner and mode); the
                   // destination, if destination() names one, stays open
    kNotRegular,   // the destination is not a regular file; nothing was opened
    kRefused,      // error(): the system refused the destination itself
  };
  enum class Result {
    kReplaced,  // the destination is the new file
    kFailed,    // error(): the system refused to flush the temporary or to
                // rename it; the destination is as it was, and still open
    kChanged,   // the name no longer leads to the file that was opened;
                // nothing was changed
    kHeld,      // handed to the holder (CommitThrough), which commits it
  };

  // Begin opens the destination `path`, when it exists, as one this process
  // may write, as fopen would find, without emptying it; it is held without
  // write access (unless it cannot be read) until it is written in place, so
  // that until then no one sees it open for writing. A link that leads
  // nowhere yet makes the file it leads to, as fopen would. Begin then makes
  // the temporary in the folder of the file it reached. A temporary starts with mode 0600
  // (less the umask) and takes the destination's permissions and, where this process may,
  // its owner before a byte is written; for a new destination it is made as fopen would
  // make the file. No free name for the temporary is EEXIST. `observer`, when given, is
  // told of the temporary and of an in-place write (ReplacementObserver, above), and must
  // outlive the replacement; the exports give none. `reading` is the file the
  // result is made of, where this process holds it open denying writers (the
  // mirdcng command's sources, on Windows): should the destination be that
  // file, whether it may be written is left to an in-place write, once the
  // reading is over, since this process's own reading would refuse the open
  // that asks. POSIX asks without opening, and needs no such word.
  [[nodiscard]] static Replacement Begin(
      const char* path, ReplacementObserver* observer = nullptr,
      const std::optional<FileIdentity>& reading = std::nullopt);

  // BeginAt is Begin for the file `name` in the open `folder`, which holds
  // the temporary: the name itself is replaced, and a link there is refused
  // (ELOOP), never followed, whether it is there at the start or is put
  // there before the destination is opened.
  [[nodiscard]] static Replacement BeginAt(
      const Folder& folder, const std::string& name,
      ReplacementObserver* observer = nullptr,
      const std::optional<FileIdentity>& reading = std::nullopt);

  Replacement() = default;
  ~Replacement();
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Keep makes the result take `stamp` (platform/files/stamp.h) instead of
  // the destination's permissions and a fresh time; called right after Begin
  // or BeginAt, before a byte is written. The temporary gets the narrowed
  // mode now (one that was wider is replaced by a fresh one made narrow, so
  // that no one who opened it can read what is written), and the times just
  // before the rename, so the result appears under its name complete. A
  // destination written in place loses the bits the stamp lacks and gets
  // the times once written, where the system lets this process. Windows: the
  // times, and a read-only source makes a read-only result. A temporary that
  // cannot be remade leaves kNoTemporary, as Begin would have.
  void Keep(const FileStamp& stamp);

  // NoWiderThan makes a new destination no more readable than its source,
  // whose access is `source`: the temporary takes the source's owning group
  // where this process may give it, and the source's ACL, or, where it
  // cannot (a file system without ACLs, say), bits through which no one gets
  // what the ACL denied; without the group, its group gets no more than
  // others; never wider bits than the source's; and no entry that a
  // folder's default ACL gave it. What it could not take is in uncarried()
  // (kSourceAcl, kSourceGroup, with the bits it has instead). Called right
  // after Begin (and Keep), before a byte is written; a replaced destination
  // keeps its own. Windows: nothing (docs/windows.md).
  void NoWiderThan(const Access& source);

  State state() const { return state_; }
  int error() const { return error_; }
  // The temporary, open for writing unless kReady is not the state.
  WritableFile& temporary() { return file_; }
  // Which file the destination is; nothing for a new destination.
  const std::optional<FileIdentity>& destination() const { return identity_; }

  // RenameRefusal is the error with which the system will refuse to rename
  // the temporary over the destination, as far as it can be told before a
  // byte is written, so that the destination can be chosen then: EBUSY for a
  // mount point (or, on Windows, a file another process holds open without
  // delete sharing), EPERM for another user's file in a sticky folder that
  // this process may not replace; 0 when the rename should be let through
  // (and for a new destination).
  [[nodiscard]] int RenameRefusal() const;
  // The extended attributes of the destination that the temporary could not
  // be given (POSIX: it is given all of them, as it is given the mode, once
  // it is made); what the caller is told of, since the result will lack them.
  const std::vector<Uncarried>& uncarried() const { return uncarried_; }

  // Commit flushes the temporary to the disk, closes it and, when the
  // destination's name still leads to the file Begin opened, renames it over
  // the destination, then syncs the folder. A failure before the rename
  // removes the temporary and leaves the destination as it was. A rename
  // refused because another process holds the destination open without
  // delete sharing (Windows) is EBUSY, as a mount point is on Linux. A
  // failed sync of the folder after the rename is not a failure: the
  // destination already is the whole new file.
  [[nodiscard]] Result Commit();

  // CommitThrough makes Commit hand this replacement, its temporary flushed,
  // to `holder` (which must outlive it) instead of committing it, where the
  // holder takes it: Commit then returns kHeld. Ignored on Windows.
  void CommitThrough(ReplacementHolder* holder) { holder_ = holder; }

#if !defined(_WIN32)
  // The steps of Commit for a holder, which runs each over many
  // replacements before the next: the barrier (SyncFileSystem once for the
  // temporaries on each file system, Volume(), or SyncTemporary for each),
  // then RenameSynced for each, then SyncFolder once for each folder
  // (FolderIdentity()). What each returns is as Commit's. The temporary stays
  // open until the replacement goes.
  [[nodiscard]] int SyncTemporary();
  [[nodiscard]] int SyncFileSystem();
  [[nodiscard]] std::uint64_t Volume() const;
  // RenameSynced makes Commit's checks and renames the temporary, which a
  // barrier made durable, over the destination; the folder is not synced.
  [[nodiscard]] Result RenameSynced();
  [[nodiscard]] std::optional<FileIdentity> FolderIdentity() const;
  void SyncFolder();
#endif

  // InPlace returns the destination Begin opened, open for writing at its
  // start, for writing in place (after kNoTemporary or kFailed, when there
  // is one). The destination keeps its length meanwhile: what is
  // written goes over its bytes, so a write stopped part way (no space, the
  // file-size limit) never needs more room than it had to put them back.
  // EndInPlace then cuts it at the end of the new content. It may be called
  // again to write the destination anew from its start. Null, with error(),
  // when there is no destination open, or the observer refuses (ECANCELED).
  [[nodiscard]] WritableFile InPlace();

  // EndInPlace makes `length` the length of the destination `file` (from
  // InPlace), syncs it to the disk and closes it. Returns 0 or the errno of
  // what failed.
  [[nodiscard]] int EndInPlace(WritableFile file, std::uint64_t length);

 private:
  // End lets go of everything Begin took and leaves the replacement in
  // `state` (kRefused: with the system's `error`, EIO when none is known).
  Replacement&& End(State state, int error = 0);
  // Prepare (POSIX) makes the temporary for the destination that Begin or
  // BeginAt opened, if any, in the folder it opened; `error` is why that
  // folder could not be opened (0: it was).
  Replacement&& Prepare(int error);
  // MakeTemporary creates a fresh temporary in the folder with `mode`, open
  // for writing; returns 0 or the system's error.
  int MakeTemporary(unsigned mode);
#if !defined(_WIN32)
  // Narrow gives the temporary no wider bits than `mode`, a fresh one made
  // with `mode` (under the umask) in its place when it was wider (whoever
  // opened it meanwhile would read what is written into it); 0 or the
  // system's error. An existing
  // destination's owner, bits within `mode` and attributes go to the fresh one.
  int Narrow(unsigned mode);
  // ReportNarrowed puts into uncarried() the source's ACL that the temporary
  // could not take, and its group where that kept the group from reading
  // (the system's refusals, 0 for none).
  void ReportNarrowed(const Access& source, int group_error, int acl_error);
#endif
  void Discard();
  void Release();
  // What the observer is told: may a temporary be created (MayCreate), was
  // it (Created, which is false when it was but cannot be kept track of),
  // is it gone (Forget); may an in-place write begin, is it over.
  bool MayCreate();
  bool Created(bool made);
  void Forget();
#if !defined(_WIN32)
  // Flushed starts the temporary's write-back, so that a barrier later finds
  // less to wait for.
  void Flushed();
  // RenameOver is Commit from the look at the destination's name on: kChanged,
  // or the rename (error_ set); a failure removes the temporary.
  Result RenameOver();
#endif
  bool EnterInPlace();
  void LeaveInPlace();
#if !defined(_WIN32)
  // Temporary is the temporary's descriptor.
  int Temporary() const { return static_cast<int>(file_.handle()); }
  // Writable is a new descriptor of the destination, open for writing; -1
  // with errno when it cannot be had (or the name no longer leads to it,
  // where the system has no link to an open file).
  int Writable() const;
#endif
  std::intptr_t RecordedFolder() const;
  std::string RecordedName() const;

  State state_ = State::kRefused;
  // The temporary; once renamed over the destination, held for reading only.
  WritableFile file_;
  std::string temp_;         // the temporary's name in the folder
  std::string target_;       // the destination's name in the folder
  std::string folder_path_;  // the folder, as a path ending in its separator
  std::optional<FileIdentity> identity_;
  std::intptr_t destination_ = -1;  // the destination, held open
  std::intptr_t folder_ = -1;       // POSIX: the folder, for calls relative to it
  ReplacementObserver* observer_ = nullptr;  // the one told of this replacement
  ReplacementHolder* holder_ = nullptr;      // the one Commit hands it to
  bool recorded_ = false;                    // the observer knows the temporary
  bool in_place_ = false;                    // an in-place write the observer let begin
  bool made_destination_ = false;  // Begin made it (through a link); removed on failure
  std::optional<FileStamp> kept_;  // what Keep asked the result to take
  std::vector<Uncarried> uncarried_;
  int error_ = 0;
};

// RemoveTemporary removes the temporary `name` of a replacement, as an
// observer was told of it, for a program that is about to end on a signal.
// On Windows a temporary still open goes once its writer's handle closes.
void RemoveTemporary(std::intptr_t folder, const std::string& name) noexcept;

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_REPLACEMENT_H_
