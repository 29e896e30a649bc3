// Windows: files opened with CreateFile sharing read, write and delete with
// every other opener, so that the host's own handles of the same file stay
// usable while the library works on it, and the library's handle never stops
// a file from being replaced. The handle then becomes a C runtime stream.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/share_open.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {
namespace {

Opened Failed(int error) {
  Opened failed;
  failed.error = error;
  return failed;
}

// Unshared says why an open that shares less than everything was refused:
// when one that shares everything is let through, another opener holds the
// file in a way the share mode excludes (for a reader that denies writers, a
// writer); otherwise the system's own refusal.
Opened Unshared(const char* path, DWORD access, DWORD disposition) {
  const DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION) {
    return Failed(ErrnoOf(error));
  }
  HANDLE handle = CreateFileA(path, access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed(ErrnoOf(error));
  }
  CloseHandle(handle);
  Opened held;
  held.held_for_writing = true;
  return held;
}

// What one look at an open handle tells of its file.
struct HandleFacts {
  std::int64_t size = -1;
  std::optional<FileIdentity> identity;
  std::optional<FileState> state;
};

HandleFacts FactsOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    return {};
  }
  HandleFacts facts{
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                info.nFileSizeLow),
      FileIdentity{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow},
      std::nullopt};
  // The change time moves on with every write, as the write time does, and
  // also where a writer set the write time back.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    facts.state =
        FileState{*facts.identity, facts.size, FileTimeOf(basic.LastWriteTime.QuadPart),
                  FileTimeOf(basic.ChangeTime.QuadPart)};
  }
  return facts;
}

HANDLE HandleOf(std::FILE* file) {
  const int descriptor = file != nullptr ? _fileno(file) : -1;
  return descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))
                         : INVALID_HANDLE_VALUE;
}

// Open opens `path` with `access` and `disposition`, and makes a stream of
// mode `mode` of it once it is known to be a file on a disk (not a device, a
// pipe or a console). A null security descriptor: the handle is not
// inherited. `truncate` empties the file after that check.
Opened Open(const char* path, DWORD access, DWORD disposition, int flags,
            const char* mode, bool truncate, DWORD share = kShareAll) {
  HANDLE handle = CreateFileA(path, access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return share == kShareAll ? Failed(ErrnoOf(GetLastError()))
                              : Unshared(path, access, disposition);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    Opened refused;
    refused.not_regular = true;
    return refused;
  }
  if (truncate && !SetEndOfFile(handle)) {
    const int error = ErrnoOf(GetLastError());
    CloseHandle(handle);
    return Failed(error);
  }
  const HandleFacts facts = FactsOf(handle);
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                         flags | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    CloseHandle(handle);
    return Failed(EMFILE);
  }
  File file(_fdopen(descriptor, mode));
  if (!file) {
    const int error = errno;
    _close(descriptor);  // closes the handle too
    return Failed(error);
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  Opened opened{std::move(file), false,        0,          facts.size,
                facts.identity,  std::nullopt, facts.state};
  opened.stamp = StampOf(opened.file.get());
  return opened;
}

}  // namespace

Opened OpenForReading(const char* path) {
  return Open(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb", false);
}

namespace internal {

Opened OpenForReadingShared(const char* path, DWORD share) {
  return Open(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb", false, share);
}

}  // namespace internal

Opened CheckOpensForReading(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed(ErrnoOf(GetLastError()));
  }
  Opened result;
  result.not_regular = GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  return result;
}

File UnbufferedOver(int descriptor, const char* mode) {
  File file(_fdopen(descriptor, mode));
  if (!file) {
    const int error = errno;
    _close(descriptor);
    errno = error;
    return nullptr;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

File OpenStandardInput() {
  const int descriptor = _dup(_fileno(stdin));
  if (descriptor < 0) {
    return nullptr;
  }
  _setmode(descriptor, _O_BINARY);
  return UnbufferedOver(descriptor, "rb");
}

std::int64_t FileSize(std::FILE* file) {
  struct _stat64 info {};
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFREG) == 0) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

std::optional<FileState> StateOf(std::FILE* file) {
  const HANDLE handle = HandleOf(file);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  return FactsOf(handle).state;
}

int CloseFile(File file) { return std::fclose(file.release()) == 0 ? 0 : errno; }

bool CanRewind(std::FILE* file) {
  const int descriptor = _fileno(file);
  if (descriptor < 0) {
    return false;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

std::size_t ReadAt(std::FILE* file, std::uint64_t at, std::span<std::uint8_t> into,
                   int& error) {
  error = 0;
  const int descriptor = _fileno(file);
  const auto handle = descriptor >= 0
                          ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))
                          : INVALID_HANDLE_VALUE;
  std::size_t got = 0;
  while (got < into.size() && handle != INVALID_HANDLE_VALUE) {
    // A read with a place given reads there, on a handle opened for
    // synchronous reads too; the handle's own position moves, which the
    // stream's next seek sets again.
    OVERLAPPED place{};
    const std::uint64_t from = at + got;
    place.Offset = static_cast<DWORD>(from);
    place.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD read = 0;
    const auto wanted =
        static_cast<DWORD>(std::min<std::size_t>(into.size() - got, DWORD{1} << 30));
    if (!ReadFile(handle, into.data() + got, wanted, &read, &place)) {
      if (GetLastError() != ERROR_HANDLE_EOF) {
        error = EIO;
      }
      break;
    }
    if (read == 0) {
      break;
    }
    got += read;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
  }
  return got;
}

std::optional<FileIdentity> IdentityOf(const char* path) {
  // Attributes only, shared with everyone: the host may hold the file open.
  HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<FileIdentity> identity = FactsOf(handle).identity;
  CloseHandle(handle);
  return identity;
}

}  // namespace mirdcng::platform
