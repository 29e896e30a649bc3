// Windows: the C runtime's descriptors, each over a handle of the system's;
// a descriptor is moved onto 0, 1 or 2 with _dup2, which also makes its
// handle the process's standard one.
#include <cerrno>
#include <cstdio>

#include "platform/command/descriptors.h"
#include "platform/files/windows_files.h"

namespace mirdcng::platform {
namespace {

// DescriptorOf is a new descriptor over a handle of its own that reaches what
// `handle` reaches; -1, with `error`, when none can be had.
int DescriptorOf(std::intptr_t handle, int& error) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle),
                       GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = ErrnoOf(GetLastError());
    return -1;
  }
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    error = EMFILE;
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

WritableFile DuplicateStandardOutput(int& error) {
  const HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  HANDLE copy = nullptr;
  if (output == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    error = output == INVALID_HANDLE_VALUE ? EBADF : ErrnoOf(GetLastError());
    return {};
  }
  error = 0;
  return WritableFile(reinterpret_cast<std::intptr_t>(copy));
}

int InputFromNullDevice() {
  const int null = _open("NUL", _O_RDONLY | _O_BINARY);
  const int error = null < 0 || _dup2(null, 0) != 0 ? errno : 0;
  if (null >= 0) {
    _close(null);
  }
  return error;
}

Redirection::Redirection(StandardStream stream, const WritableFile& to)
    : stream_(stream) {
  const int target = static_cast<int>(stream);
  std::fflush(internal::CStreamOf(stream));
  if (!to) {
    error_ = EBADF;  // and -1 would be taken for this process's own handle
    return;
  }
  const int descriptor = DescriptorOf(to.handle(), error_);
  if (descriptor < 0) {
    return;
  }
  saved_ = _dup(target);
  if (saved_ < 0 || _dup2(descriptor, target) != 0) {
    error_ = errno;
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

}  // namespace mirdcng::platform
