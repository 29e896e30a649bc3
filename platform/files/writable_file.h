// Writing files: the one owner of a file open for writing (a replacement's
// temporary, a destination written in place, the command's spool), through
// which every byte the library writes to a file goes, with no stream buffer
// between the caller's memory and the system. Its failures are Outcomes of
// kDestinationUnwritable, with the system's reason.
#ifndef MIRDCNG_PLATFORM_FILES_WRITABLE_FILE_H_
#define MIRDCNG_PLATFORM_FILES_WRITABLE_FILE_H_

#include <cstdint>
#include <span>
#include <utility>

#include "platform/files/readable_file.h"
#include "platform/outcome.h"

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

  // Write writes all of `bytes` where the file's writing stands, or fails as
  // the system refused (a full device, the file-size limit); what went
  // before the failure stays written.
  [[nodiscard]] Outcome Write(std::span<const std::uint8_t> bytes);
  // How many bytes Write has written through this handle.
  std::uint64_t written() const { return written_; }

  // Close closes the file, which fails where the system's close does (some
  // file systems report a lost write only then); the file is released
  // either way. Closing no file is done.
  [[nodiscard]] Outcome Close();

  // Release gives the handle up to the caller, who closes it.
  [[nodiscard]] std::intptr_t Release() { return std::exchange(handle_, -1); }

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t written_ = 0;
};

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_FILES_WRITABLE_FILE_H_
