// Windows: the C runtime's descriptors, each over a handle of the system's;
// a descriptor is moved onto 0, 1 or 2 with _dup2, which also makes its
// handle the process's standard one.
#include <cerrno>
#include <cstdio>

#include "platform/command/descriptors.h"
#include "platform/files/readable_file.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {
namespace {

Outcome Unwritable(int error) {
  return SystemFailure(Cause::kDestinationUnwritable, error);
}

// DescriptorOf is a new descriptor over a handle of its own that reaches what
// `handle` reaches; -1, `why` saying why, when none can be had.
int DescriptorOf(std::intptr_t handle, Outcome& why) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle),
                       GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    why = Unwritable(ErrnoOf(GetLastError()));
    return -1;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    why = Unwritable(EMFILE);
    CloseHandle(copy);
  }
  return descriptor;
}

}  // namespace

bool TakeStandardDescriptors() {
  // Asked of the system rather than the C runtime, which may treat a
  // question about a closed descriptor as a fault of the program's.
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                        STD_ERROR_HANDLE};
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    const HANDLE handle = GetStdHandle(kStandard[descriptor]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      continue;
    }
    const int null = _open("NUL", (descriptor == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (null < 0) {
      return false;
    }
    if (null != descriptor) {
      _dup2(null, descriptor);
      _close(null);
    }
  }
  return true;
}

Outcome DuplicateStandardOutput(WritableFile& copy) {
  const HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  HANDLE duplicate = nullptr;
  copy = WritableFile();
  if (output == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &duplicate, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return Unwritable(output == INVALID_HANDLE_VALUE ? EBADF : ErrnoOf(GetLastError()));
  }
  copy = WritableFile(reinterpret_cast<std::intptr_t>(duplicate));
  return {};
}

Outcome InputFromNullDevice() {
  const int null = _open("NUL", _O_RDONLY | _O_BINARY);
  const Outcome pointed = null < 0 || _dup2(null, 0) != 0
                              ? SystemFailure(Cause::kSourceCannotOpen, errno)
                              : Outcome{};
  if (null >= 0) {
    _close(null);
  }
  return pointed;
}

Redirection::Redirection(StandardStream stream, const WritableFile& to)
    : stream_(stream) {
  const int target = static_cast<int>(stream);
  std::fflush(internal::CStreamOf(stream));
  if (!to) {
    status_ = Unwritable(EBADF);  // and -1 would be taken for this process's own handle
    return;
  }
  const int descriptor = DescriptorOf(to.handle(), status_);
  if (descriptor < 0) {
    return;
  }
  saved_ = _dup(target);
  if (saved_ < 0 || _dup2(descriptor, target) != 0) {
    status_ = Unwritable(errno);
    if (saved_ >= 0) {
      _close(saved_);
      saved_ = -1;
    }
  }
  _close(descriptor);  // the target has a handle of its own
}

Redirection::~Redirection() {
  if (saved_ < 0) {
    return;
  }
  std::FILE* const stream = internal::CStreamOf(stream_);
  std::fflush(stream);
  _dup2(saved_, static_cast<int>(stream_));
  _close(saved_);
  std::clearerr(stream);
}

void ReserveDescriptors(std::size_t /*count*/) {}

ReadableFile ReadableFile::Duplicate() const {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (handle_ == kNoHandle ||
      !DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle_),
                       GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return Refused(SystemFailure(Cause::kSourceCannotOpen,
                                 handle_ == kNoHandle ? EBADF : ErrnoOf(GetLastError())));
  }
  return Copied(reinterpret_cast<std::intptr_t>(copy));
}

}  // namespace mirdcng::platform
