// The system's steps of replacing a file whole: a temporary beside the
// destination, flushed to the disk and renamed over it (on Linux the folder
// is then synced). Each step reports what the system refused as an Outcome
// (platform/outcome.h): kDestinationUnwritable with the system's reason,
// kDestinationNotRegular or kDestinationChanged; whether to fall back to
// writing in place is fileops/destination.h's to decide. The contract
// callers see is stated once, in include/mirdcng/mirdcng.h ("Writing a
// destination"). What only the mirdcng command does with a replacement (one
// below a folder held open, one that keeps its source's stamp, many
// committed at once) is its own platform's: platform/command/replacement_steps.h.
//
// The temporary is named ".<destination's name>.mirdcng-<random>.tmp" (the
// name cut to 100 bytes; the random part is drawn anew for every temporary and
// a name taken is never followed or reused), created exclusively and readable
// by its owner alone until it has the destination's owner and permissions.
#ifndef MIRDCNG_PLATFORM_FILES_REPLACEMENT_H_
#define MIRDCNG_PLATFORM_FILES_REPLACEMENT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/attributes.h"
#include "platform/files/readable_file.h"
#include "platform/files/stamp.h"
#include "platform/files/writable_file.h"
#include "platform/outcome.h"

namespace mirdcng::platform {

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

// Replacement is the one owner of what replacing one destination holds: the
// destination itself, open for writing when it exists; its folder; and the
// temporary beside it. Unless Commit has renamed the temporary over the
// destination, the temporary is removed when the object goes.
class Replacement {
 public:
  // How Begin left the destination; status() says why it is not kReady.
  enum class State {
    kReady,        // a temporary is open for the new content: temporary()
    kNoTemporary,  // the system refused the temporary (its folder, its
                   // creation, or the destination's owner and mode); the
                   // destination, if destination() names one, stays open
    kNotRegular,   // the destination is not a regular file; nothing was opened
    kRefused,      // the system refused the destination itself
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

  Replacement() = default;
  ~Replacement();
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&& other) noexcept;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // NoWiderThan makes a new destination no more readable than its source,
  // whose access is `source`: the temporary takes the source's owning group
  // where this process may give it, and the source's ACL, or, where it
  // cannot (a file system without ACLs, say), bits through which no one gets
  // what the ACL denied; without the group, its group gets no more than
  // others; never wider bits than the source's; and no entry that a
  // folder's default ACL gave it. What it could not take is in uncarried()
  // (kSourceAcl, kSourceGroup, with the bits it has instead). Called right
  // after Begin (and the command's Keep), before a byte is written; a replaced
  // destination keeps its own. Windows: nothing (docs/windows.md).
  void NoWiderThan(const Access& source);

  State state() const { return state_; }
  // kDone when the state is kReady; else kDestinationNotRegular, or
  // kDestinationUnwritable with the system's refusal.
  const Outcome& status() const { return status_; }
  // The temporary, open for writing unless kReady is not the state.
  WritableFile& temporary() { return file_; }
  // Which file the destination is; nothing for a new destination.
  const std::optional<FileIdentity>& destination() const { return identity_; }

  // RenameRefusal is how the system will refuse to rename the temporary over
  // the destination, as far as it can be told before a byte is written, so
  // that the destination can be chosen then: kDestinationUnwritable with
  // EBUSY for a mount point (or, on Windows, a file another process holds
  // open without delete sharing), with EPERM for another user's file in a
  // sticky folder that this process may not replace; kDone when the rename
  // should be let through (and for a new destination).
  [[nodiscard]] Outcome RenameRefusal() const;
  // The extended attributes of the destination that the temporary could not
  // be given (POSIX: it is given all of them, as it is given the mode, once
  // it is made); what the caller is told of, since the result will lack them.
  const std::vector<Uncarried>& uncarried() const { return uncarried_; }

  // Commit flushes the temporary to the disk, closes it and, when the
  // destination's name still leads to the file Begin opened, renames it over
  // the destination, then syncs the folder: kDone, the destination being the
  // new file; kDestinationChanged, when the name no longer leads to the file
  // that was opened, nothing changed; or kDestinationUnwritable, the system
  // having refused the flush or the rename, the destination as it was and
  // still open. A failure before the rename removes the temporary. A rename
  // refused because another process holds the destination open without
  // delete sharing (Windows) is EBUSY, as a mount point is on Linux. A
  // failed sync of the folder after the rename is not a failure: the
  // destination already is the whole new file. A replacement the command's
  // batch takes over instead (ReplacementSteps::CommitThrough) is kDone too:
  // the batch commits it.
  [[nodiscard]] Outcome Commit();

  // InPlace gives `file` the destination Begin opened, open for writing at
  // its start, for writing in place (after kNoTemporary or a failed Commit,
  // when there is one). The destination keeps its length meanwhile: what is
  // written goes over its bytes, so a write stopped part way (no space, the
  // file-size limit) never needs more room than it had to put them back.
  // EndInPlace then cuts it at the end of the new content. It may be called
  // again to write the destination anew from its start. Fails, `file` left
  // none, when there is no destination open (EBADF), the observer refuses
  // (ECANCELED) or the system does.
  [[nodiscard]] Outcome InPlace(WritableFile& file);

  // EndInPlace makes `length` the length of the destination `file` (from
  // InPlace), syncs it to the disk and closes it, or fails as what the
  // system refused.
  [[nodiscard]] Outcome EndInPlace(WritableFile file, std::uint64_t length);

 private:
  // What only the mirdcng command does with a replacement works on it
  // through its private steps (platform/command/replacement_steps.h).
  friend class ReplacementSteps;

  // Refuse lets go of everything Begin took and leaves the replacement
  // refused for `why`: kNotRegular for kDestinationNotRegular, else kRefused.
  Replacement&& Refuse(const Outcome& why);
  // LoseTemporary removes the temporary and leaves the replacement in
  // kNoTemporary for `why`; the destination, if any, stays open.
  void LoseTemporary(const Outcome& why);
  // Prepare (POSIX) makes the temporary for the destination that Begin or
  // ReplacementSteps::BeginAt opened, if any, in the folder it opened;
  // `folder` is how opening that folder went. Where known_.destination holds
  // what the destination's open found, the system is not asked again.
  Replacement&& Prepare(const Outcome& folder);
  // MakeTemporary creates a fresh temporary in the folder with `mode`, open
  // for writing, or fails as the system refused.
  Outcome MakeTemporary(unsigned mode);
#if !defined(_WIN32)
  // Narrow gives the temporary no wider bits than `mode`, a fresh one made
  // with `mode` (under the umask) in its place when it was wider (whoever
  // opened it meanwhile would read what is written into it), or fails as
  // the system refused. An existing destination's owner, bits within `mode`
  // and attributes go to the fresh one.
  Outcome Narrow(unsigned mode);
  // TakeSourceGroup gives the temporary its source's group, then the bits
  // that group reads within `made`, those it was created with; where the
  // process may not give that group, its errno in `group_error`.
  Outcome TakeSourceGroup(const Access& source, unsigned made, int& group_error);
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
  // KnownRenameRefusal is RenameRefusal from known_, nothing asked.
  Outcome KnownRenameRefusal() const;
  // RenameOver is Commit from the look at the destination's name on:
  // kDestinationChanged, or how the rename went; a failure removes the
  // temporary.
  Outcome RenameOver();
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
  // Set by the command's batch: Commit hands this replacement, its temporary
  // written, to `hand_over_` instead of committing it, where it takes it.
  std::function<bool(Replacement&&)> hand_over_;
  bool recorded_ = false;          // the observer knows the temporary
  bool in_place_ = false;          // an in-place write the observer let begin
  bool made_destination_ = false;  // Begin made it (through a link); removed on failure
  std::optional<FileStamp> kept_;  // what the result takes (the command's Keep)
  std::vector<Uncarried> uncarried_;
  // What the steps on the way learnt, so as not to ask the system again
  // (POSIX; the command's steps give what its own opens found).
  struct Known {
    std::optional<FileFacts> destination;  // with identity_
    std::optional<FileFacts> folder;       // with folder_identity
    std::optional<FileIdentity> folder_identity;
    std::optional<std::uint32_t> user;       // the user this process acts as
    std::optional<unsigned> temporary_mode;  // the temporary's bits now
  };
  Known known_;
  Outcome status_ = {Cause::kDestinationUnwritable, EIO};  // nothing begun
};

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_REPLACEMENT_H_
