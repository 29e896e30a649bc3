// Windows: the destination is opened for writing first, so that its own
// permissions and attributes decide (a read-only file is refused, as fopen
// refuses it); the temporary is renamed over it with MoveFileEx, written
// through to the disk; no folder needs syncing after it.
#include <tuple>
#include <utility>

#include "platform/cng/cng.h"
#include "platform/files/replacement.h"
#include "platform/files/replacement_internal.h"
#include "platform/files/windows_files.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {
namespace {

using internal::kNotRegular;
using internal::Unwritable;

// The attributes a replaced file keeps; read-only is not among them, since a
// read-only destination is never opened for writing.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr int kNameAttempts = 16;

bool NotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// TemporaryPath is where the temporary `name` beside the destination, in
// `folder`, is reached. The name is the library's own, longer than the
// destination's: it is reached at any length, as the destination is.
std::wstring TemporaryPath(const std::string& folder, const std::string& name) {
  return ExtendedPath(SystemPath((folder + name).c_str()));
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle,
                                             BY_HANDLE_FILE_INFORMATION* out = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return std::nullopt;
  }
  if (out != nullptr) {
    *out = info;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// IdentityOfName returns which file `path` names itself, a link not followed.
std::optional<FileIdentity> IdentityOfName(const std::string& path) {
  HANDLE handle = CreateFileW(
      SystemPath(path.c_str()).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<FileIdentity> identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  return identity;
}

// FinalPath returns the path a link's `handle` leads to, or nothing.
std::optional<std::string> FinalPath(HANDLE handle) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  if (length == 0) {
    return std::nullopt;
  }
  std::wstring path(length, L'\0');
  const DWORD written = GetFinalPathNameByHandleW(handle, path.data(), length, flags);
  if (written == 0 || written >= length) {
    return std::nullopt;
  }
  path.resize(written);
  return NarrowOf(path);
}

// AtStart sets the writing of `handle` to the file's start and gives it to
// `file`: copies of a handle share its file pointer, which a write stopped
// part way left where it stopped. Fails, the handle closed, when it cannot.
Outcome AtStart(HANDLE handle, WritableFile& file) {
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    const Outcome failed = Unwritable(ErrnoOf(GetLastError()));
    CloseHandle(handle);
    return failed;
  }
  file = WritableFile(reinterpret_cast<std::intptr_t>(handle));
  return {};
}

// Existing is what opening an existing destination for writing gave.
struct Existing {
  std::string where;                     // the path of the file it reached
  HANDLE handle = INVALID_HANDLE_VALUE;  // open while it is learnt of
  std::optional<FileIdentity> identity;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // what the temporary takes over
  // kDestinationNotRegular, or the system's refusal; kDone for a file that
  // may be written, and for a link that leads nowhere.
  Outcome status;
};

// LearnExisting learns of the destination `path`, which exists (with the
// attributes `found`), through its open `existing.handle`.
void LearnExisting(const char* path, DWORD found, Existing& existing) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(existing.handle) != FILE_TYPE_DISK) {
    existing.status = kNotRegular;
    return;
  }
  existing.identity = IdentityOfHandle(existing.handle, &info);
  if (!existing.identity) {
    existing.status = Unwritable(ErrnoOf(GetLastError()));
    return;
  }
  if (info.dwFileAttributes & kKeptAttributes) {
    existing.attributes = info.dwFileAttributes & kKeptAttributes;
  }
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const std::optional<std::string> final_path = FinalPath(existing.handle);
    if (!final_path) {
      existing.status = Unwritable(ErrnoOf(GetLastError()));
    }
    existing.where = final_path.value_or(path);
  }
}

// OpenExisting opens the destination `path`, which exists (with the
// attributes `found`), for writing, following links, shared with everyone, to
// learn that it may be written (its own permissions and read-only attribute
// decide, as for fopen) and which file it is; then lets it go, so that no one
// who asks sees it open for writing before a byte goes into it (an in-place
// write opens it again). Another opener that denies writers refuses it, but
// for `reading`, this process's own reading of it, which is let be: it is
// opened for its attributes alone.
Existing OpenExisting(const char* path, DWORD found,
                      const std::optional<FileIdentity>& reading) {
  Existing existing;
  existing.where = path;
  const std::wstring reached = SystemPath(path);
  existing.handle = CreateFileW(reached.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool unshared = existing.handle == INVALID_HANDLE_VALUE &&
                        GetLastError() == ERROR_SHARING_VIOLATION && reading;
  if (unshared) {
    existing.handle = CreateFileW(reached.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (existing.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A link that leads nowhere is itself replaced.
    if (!NotFound(error)) {
      existing.status = Unwritable(ErrnoOf(error));
    }
    return existing;
  }
  LearnExisting(path, found, existing);
  CloseHandle(std::exchange(existing.handle, INVALID_HANDLE_VALUE));
  if (unshared && existing.status.done() && existing.identity != reading) {
    // Another's, not ours.
    existing.status = Unwritable(ErrnoOf(ERROR_SHARING_VIOLATION));
  }
  return existing;
}

// RenameError is the failure of a refused rename over the destination
// (`existing`: there was one). The refusals that mean another process holds
// it open without delete sharing (the framework's hosts keep their files
// open) are EBUSY, as a destination in use is on Linux.
Outcome RenameError(DWORD error, bool existing) {
  const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                    error == ERROR_LOCK_VIOLATION;
  return Unwritable(held && existing ? EBUSY : ErrnoOf(error));
}

// MarkReadOnly makes the file `path` read-only, once it has its name: a
// read-only temporary could not be removed should the rename fail. Best
// effort: the file is whole either way.
void MarkReadOnly(const std::string& path) {
  const std::wstring reached = SystemPath(path.c_str());
  const DWORD attributes = GetFileAttributesW(reached.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(reached.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
  }
}

}  // namespace

namespace internal {

bool RandomBytes(unsigned char* out, std::size_t length) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(length),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace internal

Replacement Replacement::Begin(const char* path, ReplacementObserver* observer,
                               const std::optional<FileIdentity>& reading) {
  Replacement replacement;
  replacement.observer_ = observer;
  const DWORD found = GetFileAttributesW(SystemPath(path).c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return replacement.Refuse(kNotRegular);
  }
  if (found == INVALID_FILE_ATTRIBUTES && !NotFound(GetLastError())) {
    return replacement.Refuse(Unwritable(ErrnoOf(GetLastError())));
  }
  Existing existing;
  existing.where = path;
  if (found != INVALID_FILE_ATTRIBUTES) {
    existing = OpenExisting(path, found, reading);
    replacement.destination_ = reinterpret_cast<std::intptr_t>(existing.handle);
    if (!existing.status.done()) {
      return replacement.Refuse(existing.status);
    }
    replacement.identity_ = existing.identity;
  }
  std::tie(replacement.folder_path_, replacement.target_) =
      internal::SplitPath(existing.where);
  const Outcome made = replacement.MakeTemporary(existing.attributes);
  if (made.done()) {
    replacement.state_ = State::kReady;
    replacement.status_ = {};
  } else {
    replacement.LoseTemporary(made);  // the destination, if any, stays open
  }
  return replacement;
}

Outcome Replacement::MakeTemporary(unsigned attributes) {
  // A null security descriptor: the handle is not inherited, and the file
  // gets the folder's permissions, as the destination it becomes.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp_ = internal::TemporaryName(target_);
    const std::wstring full = TemporaryPath(folder_path_, temp_);
    if (!MayCreate()) {
      temp_.clear();
      return Unwritable(ECANCELED);
    }
    HANDLE handle = CreateFileW(full.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_NEW, attributes, nullptr);
    const DWORD error = GetLastError();
    if (!Created(handle != INVALID_HANDLE_VALUE)) {
      CloseHandle(handle);
      Discard();
      return Unwritable(ENOMEM);
    }
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = WritableFile(reinterpret_cast<std::intptr_t>(handle));
      return {};
    }
    temp_.clear();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return Unwritable(ErrnoOf(error));
    }
  }
  return Unwritable(EEXIST);  // no free name: the folder is full of taken ones
}

void Replacement::NoWiderThan(const Access& /*source*/) {}

Outcome Replacement::RenameRefusal() const {
  if (!identity_) {
    return {};
  }
  // A file is renamed over only while no one holds it open for its content:
  // an open that shares nothing but deletion is refused then.
  HANDLE handle = CreateFileW(SystemPath((folder_path_ + target_).c_str()).c_str(),
                              DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? Unwritable(EBUSY) : Outcome{};
  }
  CloseHandle(handle);
  return {};
}

Outcome Replacement::Commit() {
  if (!file_) {
    return Unwritable(status_.error);
  }
  const auto handle = reinterpret_cast<HANDLE>(file_.handle());
  Outcome committed =
      FlushFileBuffers(handle) ? Outcome{} : Unwritable(ErrnoOf(GetLastError()));
  if (committed.done() && kept_) {
    // Best effort: a result whose times were refused is still whole.
    static_cast<void>(SetTimes(file_.handle(), *kept_));
  }
  const Outcome closed = file_.Close();
  if (committed.done()) {
    committed = closed;
  }
  const std::string to = folder_path_ + target_;
  if (committed.done() && identity_ && IdentityOfName(to) != identity_) {
    Discard();
    return {Cause::kDestinationChanged, 0};
  }
  // The library's own handle would stand in the way of the rename.
  if (destination_ != -1) {
    CloseHandle(AsHandle(std::exchange(destination_, -1)));
  }
  if (committed.done() &&
      !MoveFileExW(TemporaryPath(folder_path_, temp_).c_str(),
                   SystemPath(to.c_str()).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    committed = RenameError(GetLastError(), identity_.has_value());
  }
  if (!committed.done()) {
    Discard();
    return committed;
  }
  Forget();
  temp_.clear();  // it is the destination now
  if (kept_ && (kept_->mode & 0222U) == 0) {
    MarkReadOnly(to);
  }
  return {};
}

Outcome Replacement::InPlace(WritableFile& file) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  file = WritableFile();
  if (!identity_) {
    return Unwritable(EBADF);
  }
  if (!EnterInPlace()) {
    return Unwritable(ECANCELED);
  }
  if (destination_ != -1) {
    // A handle of its own for each stream: the stream closes what it owns.
    if (!DuplicateHandle(GetCurrentProcess(), AsHandle(destination_), GetCurrentProcess(),
                         &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      handle = INVALID_HANDLE_VALUE;
    }
  } else if (identity_) {
    // Closed for the rename that failed: opened again, and only if the name
    // still leads to the same file.
    handle =
        CreateFileW(SystemPath((folder_path_ + target_).c_str()).c_str(), GENERIC_WRITE,
                    kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && IdentityOfHandle(handle) != identity_) {
      CloseHandle(handle);
      SetLastError(ERROR_FILE_NOT_FOUND);
      handle = INVALID_HANDLE_VALUE;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return Unwritable(ErrnoOf(GetLastError()));
  }
  return AtStart(handle, file);
}

Outcome Replacement::EndInPlace(WritableFile file, std::uint64_t length) {
  const auto handle = reinterpret_cast<HANDLE>(file.handle());
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  Outcome ended;
  if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    ended = Unwritable(ErrnoOf(GetLastError()));
  }
  if (ended.done() && kept_) {
    static_cast<void>(SetTimes(reinterpret_cast<std::intptr_t>(handle), *kept_));
  }
  // Durable before the call reports it done, as a renamed temporary is.
  if (ended.done() && !FlushFileBuffers(handle)) {
    ended = Unwritable(ErrnoOf(GetLastError()));
  }
  const Outcome closed = file.Close();
  return ended.done() ? closed : ended;
}

void Replacement::Discard() {
  static_cast<void>(file_.Close());
  if (!temp_.empty()) {
    DeleteFileW(TemporaryPath(folder_path_, temp_).c_str());
    temp_.clear();
  }
  Forget();
}

void Replacement::Release() {
  Discard();
  made_destination_ = false;  // Windows makes no file through a link here
  if (destination_ != -1) {
    CloseHandle(AsHandle(std::exchange(destination_, -1)));
  }
  LeaveInPlace();
}

}  // namespace mirdcng::platform
