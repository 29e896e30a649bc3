// Windows: files opened with CreateFile sharing read, write and delete with
// every other opener, so that the host's own handles of the same file stay
// usable while the library works on it, and the library's handle never stops
// a file from being replaced. A file is read through its handle alone, with a
// place given to each read.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files/readable_file.h"
#include "platform/files/windows_files.h"
#include "platform/files/windows_paths.h"

namespace mirdcng::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

ReadableFile CannotOpen(DWORD error) {
  return ReadableFile::Refused(SystemFailure(Cause::kSourceCannotOpen, ErrnoOf(error)));
}

constexpr Outcome kNotRegular = {Cause::kSourceNotRegular, 0};

}  // namespace

namespace internal {

HandleFacts FactsOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  HandleFacts facts;
  facts.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                         info.nFileSizeLow);
  facts.identity =
      FileIdentity{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  facts.links = info.nNumberOfLinks;
  const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  facts.stamp = FileStamp{read_only ? 0444U : 0666U, FileTimeOf(info.ftLastAccessTime),
                          FileTimeOf(info.ftLastWriteTime)};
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

}  // namespace internal

namespace {

using internal::FactsOf;

// Unshared says why an open that shares less than everything was refused:
// when one that shares everything is let through, another opener holds the
// file in a way the share mode excludes (for a reader that denies writers, a
// writer); otherwise the system's own refusal.
ReadableFile Unshared(const char* path) {
  const DWORD error = GetLastError();
  if (error != ERROR_SHARING_VIOLATION) {
    return CannotOpen(error);
  }
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return CannotOpen(error);
  }
  CloseHandle(handle);
  return ReadableFile::Refused({Cause::kSourceHeldForWriting, 0});
}

// ReadOnce reads at most `size` bytes of `handle` into `into`, at `at` for a
// file on a disk (which a read given no place would read from its own
// pointer), or where a pipe stands: the count, 0 at the end, -1 on failure.
long ReadOnce(HANDLE handle, bool at_places, std::uint64_t at, std::uint8_t* into,
              std::size_t size) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(at);
  place.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD read = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  if (!ReadFile(handle, into, wanted, &read, at_places ? &place : nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(read);
}

}  // namespace

namespace internal {

ReadableFile OpenForReadingShared(const char* path, DWORD share) {
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return share == kShareAll ? CannotOpen(GetLastError()) : Unshared(path);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return ReadableFile::Refused(kNotRegular);
  }
  return ReadableFile::Adopt(reinterpret_cast<std::intptr_t>(handle), false);
}

}  // namespace internal

void ReadableFile::Close() {
  if (handle_ != kNoHandle) {
    CloseHandle(AsHandle(std::exchange(handle_, kNoHandle)));
  }
}

ReadableFile ReadableFile::Adopt(std::intptr_t handle, bool sequential,
                                 std::uint64_t place) {
  ReadableFile file;
  file.handle_ = handle;
  file.status_ = {};
  file.place_ = place;
  if (!sequential) {
    const internal::HandleFacts facts = FactsOf(AsHandle(handle));
    file.size_ = facts.size;
    file.identity_ = facts.identity;
    file.stamp_ = facts.stamp;
    file.state_ = facts.state;
    if (facts.identity) {
      file.facts_ = FileFacts{.links = facts.links};
    }
  }
  return file;
}

Outcome ReadableFile::Read(std::span<std::uint8_t> into, std::size_t& got) {
  const Outcome read = ReadAt(place_, into, got);
  if (place_ == 0 && AtPlaces()) {
    KeepHead(into.first(got));
  }
  place_ += got;
  return read;
}

Outcome ReadableFile::ReadTwo(std::span<std::uint8_t> first,
                              std::span<std::uint8_t> second, std::size_t& got) {
  return ReadInTurn(first, second, got);
}

Outcome ReadableFile::ReadAt(std::uint64_t at, std::span<std::uint8_t> into,
                             std::size_t& got) const {
  if (FromHead(at, into, got)) {
    return {};
  }
  got = 0;
  while (got < into.size()) {
    const long once = ReadOnce(AsHandle(handle_), AtPlaces(), at + got, into.data() + got,
                               into.size() - got);
    if (once < 0) {
      return SystemFailure(Cause::kSourceReadFailed, ErrnoOf(GetLastError()));
    }
    if (once == 0) {
      break;
    }
    got += static_cast<std::size_t>(once);
  }
  return {};
}

bool ReadableFile::StillAsOpened() const {
  return !state_ || FactsOf(AsHandle(handle_)).state == state_;
}

Access ReadableFile::AccessOf() const { return platform::AccessOf(handle_); }

ReadableFile OpenForReading(const char* path) {
  return internal::OpenForReadingShared(path, kShareAll);
}

Outcome CheckOpensForReading(const char* path) {
  HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return SystemFailure(Cause::kSourceCannotOpen, ErrnoOf(GetLastError()));
  }
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  return disk ? Outcome{} : kNotRegular;
}

bool CanRewind(std::FILE* file) {
  const int descriptor = _fileno(file);
  if (descriptor < 0) {
    return false;
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace mirdcng::platform
