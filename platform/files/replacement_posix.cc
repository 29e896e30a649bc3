// POSIX: the destination is opened by the kernel, which applies its own rules
// for permission and for following links; the temporary is made, renamed and
// removed relative to the folder of the file that open reached, through a
// handle that needs no read permission on it.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "platform/files/replacement.h"
#include "platform/files/replacement_internal.h"
#include "platform/files/stat_posix.h"
#include "platform/system/calls.h"

namespace mirdcng::platform {
namespace {

using internal::IdentityFrom;
using internal::kNotRegular;
using internal::Unwritable;

// Attempts at a fresh name: with random names, a taken one is all but
// impossible, so a run of them means the folder is being filled on purpose.
constexpr int kNameAttempts = 16;

#if defined(O_PATH)
// Calls relative to the folder need only search permission on it: a folder
// with write and search but no read permission takes new files all the same.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// KernelPath returns the path of the file open as `descriptor`, as the
// kernel found it, links resolved; `path`, resolved by the C library, where
// the kernel does not tell (no /proc).
std::string KernelPath(int descriptor, const char* path) {
  std::string found(PATH_MAX, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  const ssize_t length = readlink(link.c_str(), found.data(), found.size());
  if (length > 0 && found[0] == '/' && static_cast<std::size_t>(length) < found.size()) {
    found.resize(static_cast<std::size_t>(length));
    return found;
  }
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) {
    return path;
  }
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// Gives the temporary `descriptor` the destination's owner (where this
// process may) and permissions, in that order: a change of owner clears the
// set-id bits. `now` learns the bits it has then, where they are sure.
Outcome TakeOverPermissions(int descriptor, const struct stat& destination,
                            std::optional<unsigned>& now) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) {
    return Unwritable(errno);
  }
  if (info.st_uid != destination.st_uid || info.st_gid != destination.st_gid) {
    std::ignore = fchown(descriptor, destination.st_uid, destination.st_gid);
  }
  const auto mode = static_cast<unsigned>(destination.st_mode & 07777);
  if (fchmod(descriptor, mode) != 0) {
    return Unwritable(errno);
  }
  // The system may drop set-id bits it was asked for without a word.
  now = (mode & 06000) == 0 ? std::optional(mode) : std::nullopt;
  return {};
}

}  // namespace

namespace internal {

// HoldExisting opens the existing file `name` at `folder` (`extra`: more
// flags, O_NOFOLLOW say) to be held while it is replaced. It must be one this
// process may write, as an open for writing would find, but is held without
// write access, so that no one who asks the system sees it open for writing
// before a byte goes into it (another run at once asks that of its sources);
// a file that may be written but not read is held for writing. -1 with
// errno when it may not be written, or cannot be opened.
int HoldExisting(int folder, const char* name, int extra) {
  const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC | extra;
  const int look = (extra & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
  if (faccessat(folder, name, W_OK, AT_EACCESS | look) != 0) {
    return -1;
  }
  const int held = openat(folder, name, O_RDONLY | flags);
  return held >= 0 || errno != EACCES ? held : openat(folder, name, O_WRONLY | flags);
}

}  // namespace internal

namespace {

// Destination is what opening a destination by its path gave: the file,
// held open; or no file, for a new one (`status` kDone) or a refusal: a
// FIFO, a device or a folder, not even opened (kDestinationNotRegular), or
// the system's own.
struct Destination {
  int descriptor = -1;
  Outcome status;
  bool made = false;  // made through a link that led nowhere yet
};

// OpenDestination opens `path` for writing without emptying it, as
// Replacement::Begin says; looked at first, so that a FIFO or a device is
// not even opened.
Destination OpenDestination(const char* path) {
  struct stat info {};
  Destination opened;
  if (internal::StatDestination(AT_FDCWD, path, &info, 0) == 0) {
    if (!S_ISREG(info.st_mode)) {
      opened.status = kNotRegular;
      return opened;
    }
    opened.descriptor = internal::HoldExisting(AT_FDCWD, path, 0);
  } else if (errno != ENOENT) {
    opened.status = Unwritable(errno);
    return opened;
  } else if (struct stat link{}; lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link that leads nowhere yet: fopen would make the file it leads to,
    // and so does the kernel here, under its rules for links; where it
    // cannot (the link's own folder is missing), the call fails as fopen
    // does, and the link stays.
    opened.descriptor =
        open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    opened.made = opened.descriptor >= 0;
    opened.status = opened.made ? Outcome{} : Unwritable(errno);
    return opened;
  } else {
    return opened;  // a new file
  }
  // The system's own refusal: permission, a link it will not follow.
  if (opened.descriptor < 0 && errno != ENOENT) {
    opened.status = Unwritable(errno);
  }
  return opened;
}

// Descriptor is the one owner of a descriptor that may be -1.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// ReadOnlyCopy returns a new descriptor of the file open as `written`, for
// reading only when the system lets this process read it (its mode may deny
// that), else a copy of `written`; -1 with errno when neither can be had.
int ReadOnlyCopy(int written) {
  const std::string link = "/proc/self/fd/" + std::to_string(written);
  const int copy = open(link.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return copy >= 0 ? copy : fcntl(written, F_DUPFD_CLOEXEC, 0);
}

// StillLeads reports whether `name` in the folder `folder` still leads to
// the file of `identity`, itself and no link.
bool StillLeads(int folder, const std::string& name, const FileIdentity& identity) {
  struct stat now {};
  return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         IdentityFrom(now) == identity;
}

}  // namespace

namespace internal {

bool RandomBytes(unsigned char* out, std::size_t length) {
  return getrandom(out, length, GRND_NONBLOCK) == static_cast<ssize_t>(length);
}

void SyncFolderVia(int folder, int written) {
  const Descriptor opened(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  static_cast<void>(SyncFolderHandle(opened.get() >= 0 ? opened.get() : written));
}

}  // namespace internal

Replacement Replacement::Begin(const char* path, ReplacementObserver* observer,
                               const std::optional<FileIdentity>& /*reading*/) {
  Replacement replacement;
  replacement.observer_ = observer;
  const Destination opened = OpenDestination(path);
  if (!opened.status.done()) {
    return replacement.Refuse(opened.status);
  }
  replacement.made_destination_ = opened.made;
  const int descriptor = opened.descriptor;
  replacement.destination_ = descriptor;
  const std::string where = descriptor >= 0 ? KernelPath(descriptor, path) : path;
  std::string folder;
  std::tie(folder, replacement.target_) = internal::SplitPath(where);
  replacement.folder_path_ = folder;
  replacement.folder_ = open(folder.empty() ? "." : folder.c_str(), kFolderFlags);
  return replacement.Prepare(replacement.folder_ < 0 ? Unwritable(errno) : Outcome{});
}

Replacement&& Replacement::Prepare(const Outcome& folder) {
  // The destination, when there is one, is open: what it is now is what is
  // replaced.
  struct stat info {};
  const bool exists = destination_ >= 0;
  if (exists && known_.destination && identity_) {
    info.st_mode = S_IFREG | known_.destination->mode;
    info.st_uid = known_.destination->owner;
    info.st_gid = known_.destination->group;
  } else if (exists) {
    if (fstat(static_cast<int>(destination_), &info) != 0) {
      return Refuse(Unwritable(errno));
    }
    if (!S_ISREG(info.st_mode)) {
      return Refuse(kNotRegular);
    }
    identity_ = IdentityFrom(info);
  }
  Outcome made = folder;
  if (made.done()) {
    made = MakeTemporary(exists ? (info.st_mode & 0600) : 0666);
  }
  if (made.done() && exists) {
    made = TakeOverPermissions(Temporary(), info, known_.temporary_mode);
  }
  if (made.done() && exists) {
    internal::CarryAttributes(static_cast<int>(destination_), Temporary(), uncarried_);
  }
  if (made.done()) {
    state_ = State::kReady;
    status_ = {};
  } else {
    LoseTemporary(made);
  }
  return std::move(*this);
}

Outcome Replacement::Narrow(unsigned mode) {
  struct stat temporary {};
  if (known_.temporary_mode) {
    temporary.st_mode = *known_.temporary_mode;
  } else if (fstat(Temporary(), &temporary) != 0) {
    return Unwritable(errno);
  }
  if ((temporary.st_mode & 07777 & ~mode) == 0) {
    return {};
  }
  struct stat destination {};
  const bool exists =
      destination_ >= 0 && fstat(static_cast<int>(destination_), &destination) == 0;
  Discard();
  Outcome made = MakeTemporary(mode);
  if (made.done() && exists) {
    destination.st_mode &= mode;
    made = TakeOverPermissions(Temporary(), destination, known_.temporary_mode);
    uncarried_.clear();
    internal::CarryAttributes(static_cast<int>(destination_), Temporary(), uncarried_);
  }
  return made;
}

void Replacement::NoWiderThan(const Access& source) {
  if (state_ != State::kReady || identity_) {
    return;  // a replaced destination keeps its own
  }
  // What the umask (or the folder's default ACL) leaves a new file, and
  // whether its group is already the source's.
  struct stat made {};
  if (fstat(Temporary(), &made) != 0) {
    LoseTemporary(Unwritable(errno));
    return;
  }
  const bool same_group = made.st_gid == source.group;
  known_.temporary_mode = static_cast<unsigned>(made.st_mode & 07777);
  // Narrowed first to what holds however the rest goes, so that no one
  // opens the temporary meanwhile through bits its result will not have.
  Outcome narrowed = Narrow(source.ResultMode(same_group, false));
  const int temporary = narrowed.done() ? Temporary() : -1;
  int group_error = 0;
  if (narrowed.done() && !same_group) {
    narrowed = TakeSourceGroup(source, made.st_mode & 0777, group_error);
  }
  int acl_error = 0;
  if (narrowed.done() && source.acl.empty()) {
    // A folder's default ACL gave the temporary entries its source lacks.
    if (fremovexattr(temporary, kAccessAcl) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
      narrowed = Unwritable(errno);
    }
  } else if (narrowed.done()) {
    const std::string acl = source.ResultAcl(group_error == 0);
    if (fsetxattr(temporary, kAccessAcl, acl.data(), acl.size(), 0) != 0) {
      acl_error = errno;
    }
  }
  if (!narrowed.done()) {
    LoseTemporary(narrowed);
    return;
  }
  ReportNarrowed(source, group_error, acl_error);
}

Outcome Replacement::TakeSourceGroup(const Access& source, unsigned made,
                                     int& group_error) {
  if (fchown(Temporary(), static_cast<uid_t>(-1), source.group) != 0) {
    group_error = errno;
    return {};
  }
  // Its group is the source's now: that group's readers come back.
  const unsigned mode = source.ResultMode(true, false) & made;
  known_.temporary_mode = mode;
  return fchmod(Temporary(), mode) == 0 ? Outcome{} : Unwritable(errno);
}

void Replacement::ReportNarrowed(const Access& source, int group_error, int acl_error) {
  // Said only where the group loses reading: the rest follows the umask.
  constexpr unsigned kGroupReads = 040;
  const bool group_lost = group_error != 0 &&
                          (source.ResultMode(true, acl_error == 0) & kGroupReads) != 0 &&
                          (source.ResultMode(false, acl_error == 0) & kGroupReads) == 0;
  struct stat now {};
  if ((acl_error == 0 && !group_lost) || fstat(Temporary(), &now) != 0) {
    return;
  }
  const auto mode = static_cast<unsigned>(now.st_mode & 07777);
  if (acl_error != 0) {
    uncarried_.push_back({Uncarried::What::kSourceAcl, kAccessAcl, acl_error, mode});
  }
  if (group_lost) {
    uncarried_.push_back({Uncarried::What::kSourceGroup, "", group_error, mode});
  }
}

Outcome Replacement::MakeTemporary(unsigned mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp_ = internal::TemporaryName(target_);
    if (!MayCreate()) {
      temp_.clear();
      return Unwritable(ECANCELED);
    }
    // O_EXCL: a name that is taken, by a file or a link, is never opened.
    const int descriptor = internal::CreateAt(
        static_cast<int>(folder_), temp_.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    const int error = descriptor < 0 ? errno : 0;
    if (!Created(descriptor >= 0)) {
      close(descriptor);
      Discard();
      return Unwritable(ENOMEM);
    }
    if (descriptor >= 0) {
      file_ = WritableFile(descriptor);
      known_.temporary_mode.reset();  // what the umask left of `mode`
      return {};
    }
    temp_.clear();
    if (error != EEXIST) {
      return Unwritable(error);
    }
  }
  return Unwritable(EEXIST);  // no free name: the folder is full of taken ones
}

Outcome Replacement::Commit() {
  if (!file_) {
    return Unwritable(status_.error);
  }
  const int temporary = Temporary();
  // Best effort: a result whose times were refused is still the whole new
  // file. Set before the sync (the batch's too), which then carries them to
  // the disk.
  if (kept_) {
    static_cast<void>(SetTimes(temporary, *kept_));
  }
  if (hand_over_) {
    Flushed();
    if (std::exchange(hand_over_, nullptr)(std::move(*this))) {
      return {};  // the batch's to commit, and to report
    }
  }
  Outcome committed = internal::SyncFile(temporary) == 0 ? Outcome{} : Unwritable(errno);
  // Kept open past the rename, for a folder that cannot be synced itself.
  const Descriptor written(ReadOnlyCopy(temporary));
  const Outcome closed = file_.Close();
  if (committed.done()) {
    committed = closed;
  }
  if (!committed.done()) {
    Discard();
    return committed;
  }
  committed = RenameOver();
  if (committed.done()) {
    internal::SyncFolderVia(static_cast<int>(folder_), written.get());
  }
  return committed;
}

Outcome Replacement::RenameRefusal() const {
  if (!identity_ || destination_ < 0 || folder_ < 0) {
    return {};
  }
  if (known_.destination && known_.folder && known_.folder_identity && known_.user) {
    return KnownRenameRefusal();
  }
  struct statx file {};
  struct statx folder {};
  const unsigned wanted = STATX_BASIC_STATS | STATX_MNT_ID;
  if (statx(static_cast<int>(destination_), "", AT_EMPTY_PATH, wanted, &file) != 0 ||
      statx(static_cast<int>(folder_), "", AT_EMPTY_PATH, wanted, &folder) != 0) {
    return {};  // the rename itself will tell
  }
  // A file mounted over its name, or of another file system than its folder.
  if (((file.stx_mask & folder.stx_mask & STATX_MNT_ID) != 0 &&
       file.stx_mnt_id != folder.stx_mnt_id) ||
      file.stx_dev_major != folder.stx_dev_major ||
      file.stx_dev_minor != folder.stx_dev_minor) {
    return Unwritable(EBUSY);
  }
  // A sticky folder lets only a file's owner, the folder's, or a process
  // with CAP_FOWNER (taken for root) replace the file.
  const uid_t self = geteuid();
  if ((folder.stx_mode & S_ISVTX) != 0 && self != 0 && file.stx_uid != self &&
      folder.stx_uid != self) {
    return Unwritable(EPERM);
  }
  return {};
}

Outcome Replacement::KnownRenameRefusal() const {
  // As RenameRefusal asks it, of what the opens on the way found.
  const FileFacts& file = *known_.destination;
  const FileFacts& folder = *known_.folder;
  if ((file.mount != 0 && folder.mount != 0 && file.mount != folder.mount) ||
      identity_->volume != known_.folder_identity->volume) {
    return Unwritable(EBUSY);
  }
  const std::uint32_t self = *known_.user;
  if ((folder.mode & S_ISVTX) != 0 && self != 0 && file.owner != self &&
      folder.owner != self) {
    return Unwritable(EPERM);
  }
  return {};
}

Outcome Replacement::RenameOver() {
  const int folder = static_cast<int>(folder_);
  // Made durable already (a batch's barrier): closed before the rename, so
  // that no one who asks the system sees the new file open for writing.
  static_cast<void>(file_.Close());
  if (identity_ && !StillLeads(folder, target_, *identity_)) {
    Discard();
    return {Cause::kDestinationChanged, 0};
  }
  if (internal::RenameAt(folder, temp_.c_str(), target_.c_str()) != 0) {
    const Outcome refused = Unwritable(errno);
    Discard();
    return refused;
  }
  Forget();
  temp_.clear();  // it is the destination now
  made_destination_ = false;
  return {};
}

void Replacement::Flushed() {
  // Write-back begun now runs while the next files are made, so that the
  // barrier later finds less to wait for; advice only, its failure is none.
  // A small file's is left to the barrier, which writes it at no more cost.
  constexpr std::uint64_t kWorthStarting = std::uint64_t{1} << 20;
  if (file_.written() >= kWorthStarting) {
    static_cast<void>(sync_file_range(Temporary(), 0, 0, SYNC_FILE_RANGE_WRITE));
  }
}

int Replacement::Writable() const {
  const int held = static_cast<int>(destination_);
  const int flags = fcntl(held, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
    return fcntl(held, F_DUPFD_CLOEXEC, 0);
  }
  // The system's link to the open file reaches it whatever its name now
  // leads to; without one, the name must still lead to it.
  const std::string link = "/proc/self/fd/" + std::to_string(held);
  int writable = open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (writable < 0 && (errno == ENOENT || errno == ENOTDIR) && identity_) {
    if (!StillLeads(static_cast<int>(folder_), target_, *identity_)) {
      errno = ENOENT;
      return -1;
    }
    writable = openat(static_cast<int>(folder_), target_.c_str(),
                      O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  }
  return writable;
}

Outcome Replacement::InPlace(WritableFile& file) {
  file = WritableFile();
  if (destination_ < 0) {
    return Unwritable(EBADF);
  }
  if (!EnterInPlace()) {
    return Unwritable(ECANCELED);
  }
  // A copy for writing, which shares the offset of every copy before it that
  // a write stopped part way left where it stopped: the stream starts at 0
  // again. A regular file: O_NONBLOCK goes, so that writes behave as usual.
  const int copy = Writable();
  if (copy < 0 || fcntl(copy, F_SETFL, 0) != 0 || lseek(copy, 0, SEEK_SET) != 0) {
    const Outcome refused = Unwritable(errno);
    if (copy >= 0) {
      close(copy);
    }
    return refused;
  }
  file = WritableFile(copy);
  made_destination_ = false;  // written now: it stays, whatever becomes of it
  if (struct stat info{}; kept_ && fstat(copy, &info) == 0) {
    // Best effort: this is done when the system refused this process
    // the destination's permissions, which it then keeps.
    const unsigned mode = NarrowedMode(kept_->mode, info.st_mode & 07777);
    if (mode != (info.st_mode & 07777)) {
      static_cast<void>(fchmod(copy, mode));
    }
  }
  return {};
}

Outcome Replacement::EndInPlace(WritableFile file, std::uint64_t length) {
  const auto descriptor = static_cast<int>(file.handle());
  Outcome ended = ftruncate(descriptor, static_cast<off_t>(length)) == 0
                      ? Outcome{}
                      : Unwritable(errno);
  if (ended.done() && kept_) {
    static_cast<void>(SetTimes(descriptor, *kept_));
  }
  // Durable before the call reports it done, as a renamed temporary is.
  if (ended.done() && internal::SyncFile(descriptor) != 0) {
    ended = Unwritable(errno);
  }
  const Outcome closed = file.Close();
  return ended.done() ? closed : ended;
}

void Replacement::Discard() {
  static_cast<void>(file_.Close());
  if (!temp_.empty()) {
    unlinkat(static_cast<int>(folder_), temp_.c_str(), 0);
    temp_.clear();
  }
  Forget();
}

void Replacement::Release() {
  Discard();
  if (made_destination_ && folder_ >= 0 && destination_ >= 0) {
    // The empty file made through a link goes again, unless it is no longer
    // that file or has been written by someone else since.
    struct stat made {};
    struct stat named {};
    if (fstat(static_cast<int>(destination_), &made) == 0 && made.st_size == 0 &&
        fstatat(static_cast<int>(folder_), target_.c_str(), &named,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityFrom(named) == IdentityFrom(made)) {
      unlinkat(static_cast<int>(folder_), target_.c_str(), 0);
    }
  }
  made_destination_ = false;
  if (destination_ >= 0) {
    close(static_cast<int>(std::exchange(destination_, -1)));
  }
  if (folder_ >= 0) {
    close(static_cast<int>(std::exchange(folder_, -1)));
  }
  LeaveInPlace();
}

}  // namespace mirdcng::platform
