// Writing files: the one owner of a file open for writing (a replacement's
// temporary, a destination written in place, the command's spool), through
// which every byte the library writes to a file goes, with no stream buffer
// between the caller's memory and the system.
#ifndef MIRDCNG_PLATFORM_FILES_WRITABLE_FILE_H_
#define MIRDCNG_PLATFORM_FILES_WRITABLE_FILE_H_

#include <cstdint>
#include <span>

#include "platform/files/readable_file.h"

namespace mirdcng::platform {

class WritableFile {
 public:
  WritableFile() = default;
  // Over takes the open `handle` (a descriptor, a HANDLE on Windows) over.
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  ~WritableFile() { static_cast<void>(Close()); }
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  explicit operator bool() const { return handle_ != -1; }
  std::intptr_t handle() const { return handle_; }

  // Write writes all of `bytes` where the file's writing stands, or reports
  // the system's error with how many went before it (a full device, the
  // file-size limit).
  [[nodiscard]] IoResult Write(std::span<const std::uint8_t> bytes);

  // Close closes the file; 0 or the errno of the close that failed (some
  // file systems report a lost write only then). The file is released either
  // way.
  [[nodiscard]] int Close();

  // Release gives the handle up to the caller, who closes it.
  [[nodiscard]] std::intptr_t Release();

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_WRITABLE_FILE_H_
