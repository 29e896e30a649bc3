/*
 * Gives the command its standard input, a temporary spool file and standard error on Windows.
 * StandardInput duplicates the process's input handle and records whether it is a disk file and at
 * what offset. StreamOf moves a disk file back to that offset before wrapping the handle in a
 * stdio stream. OpenSpool makes a delete-on-close temporary file; ReadSpool hands its handle to a
 * reader, and ReopenSpool duplicates it.
 */
#include <cerrno>
#include <cstdio>

#include "platform/command/standard_streams.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {

ReadableFile StandardInput() {
  // Duplicated so that the returned file holds a handle of its own, not the process's standard
  // handle.
  HANDLE own = INVALID_HANDLE_VALUE;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // A null handle means the process has no standard input; there is no system error to translate
  // then, so it is reported as EBADF.
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return ReadableFile::Refused(SystemFailure(
        Cause::kSourceCannotOpen, input == nullptr ? EBADF : ErrnoOf(GetLastError())));
  }
  // Only a disk file has a place: moving zero bytes from the current position reads it, so input
  // already read 4096 bytes into gives 4096. A failed query counts as no disk file.
  LARGE_INTEGER place{};
  const bool disk = GetFileType(own) == FILE_TYPE_DISK &&
                    SetFilePointerEx(own, LARGE_INTEGER{}, &place, FILE_CURRENT);
  // A pipe or console gets place 0.
  return ReadableFile::Adopt(reinterpret_cast<std::intptr_t>(own), !disk,
                             disk ? static_cast<std::uint64_t>(place.QuadPart) : 0);
}

ReadableFile OpenFifo(const char* /*path*/) {
  // Every call is refused as kSourceNotRegular, with no system error.
  return ReadableFile::Refused({Cause::kSourceNotRegular, 0});
}

File StreamOf(ReadableFile file) {
  LARGE_INTEGER place{};
  place.QuadPart = static_cast<LONGLONG>(file.place());
  const auto handle = reinterpret_cast<HANDLE>(file.handle());
  // An empty file or a failed seek gives no stream, and `file` keeps its handle.
  if (!file ||
      (file.AtPlaces() && !SetFilePointerEx(handle, place, nullptr, FILE_BEGIN))) {
    return nullptr;
  }
  const int descriptor =
      _open_osfhandle(file.handle(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    return nullptr;
  }
  // Released only after _open_osfhandle succeeds, so a failure above leaves `file` owning the
  // handle.
  static_cast<void>(file.Release());  // the descriptor's now
  File stream(_fdopen(descriptor, "rb"));
  if (!stream) {
    _close(descriptor);  // closes the handle too
  }
  return stream;
}

Outcome OpenSpool(WritableFile& spool) {
  // Wide: the system's temporary folder is at most MAX_PATH characters, which
  // in the narrow code page (UTF-8, for the command) may take more bytes.
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // Reset first, so that every failure leaves `spool` empty.
  spool = WritableFile();
  // When the path does not fit, GetTempPathW returns the size it needs, which exceeds MAX_PATH and
  // fails like an error.
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH ||
      GetTempFileNameW(folder, L"mdc", 0, name) == 0) {
    return SystemFailure(Cause::kSpoolUnwritable, ErrnoOf(GetLastError()));
  }
  // GetTempFileName made the file; this handle takes it over alone, and
  // deletes it when it closes.
  HANDLE handle =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const Outcome refused =
        SystemFailure(Cause::kSpoolUnwritable, ErrnoOf(GetLastError()));
    // No delete-on-close handle holds the file yet, so it is removed by name.
    DeleteFileW(name);
    return refused;
  }
  spool = WritableFile(reinterpret_cast<std::intptr_t>(handle));
  return {};
}

ReadableFile ReadSpool(WritableFile written) {
  // The one handle moves from writer to reader without being closed, so the file is not deleted in
  // between.
  return ReadableFile::Adopt(written.Release(), false);
}

ReadableFile ReopenSpool(const ReadableFile& spool) {
  HANDLE copy = nullptr;
  // A duplicate refers to the same open file, sharing its position, and the file is deleted only
  // once both handles close.
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(spool.handle()),
                       GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return ReadableFile::Refused(
        SystemFailure(Cause::kSourceCannotOpen, ErrnoOf(GetLastError())));
  }
  return ReadableFile::Adopt(reinterpret_cast<std::intptr_t>(copy), false);
}

// Binary mode stops the C runtime from writing each newline as a carriage return and newline.
void SetStandardOutputBinary() { _setmode(_fileno(stdout), _O_BINARY); }

// Repeats partial writes until all is out: 10 bytes with 6 written leaves 4 for the next call.
void WriteStandardErrorNow(std::string_view text) noexcept {
  // The system's handle, not the C runtime's descriptor, whose calls lock.
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  while (!text.empty() && error != nullptr && error != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    // A failed write, or one that writes nothing, ends the loop so that it cannot spin.
    if (!WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &wrote,
                   nullptr) ||
        wrote == 0) {
      return;  // nowhere else to say it
    }
    text.remove_prefix(wrote);
  }
}

}  // namespace mirdcng::platform
