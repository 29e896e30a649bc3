// A stream read in sequence through a buffer of the command's own, for what
// comes as lines and counted bytes in turn: git cat-file's batch, a header
// line, then that many bytes of an object, then a line end. The buffer is
// refilled only once it is empty, and a read of more than it holds goes to
// the source itself.
#ifndef MIRDCNG_TOOLS_IO_BUFFERED_INPUT_H_
#define MIRDCNG_TOOLS_IO_BUFFERED_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/readable_file.h"

namespace mirdcng::tool {

class BufferedInput {
 public:
  explicit BufferedInput(platform::ReadableFile source);

  // Line is the next line, without its line end; a last line without one is
  // a line too. Nothing at the end, or when a read fails (status() says why).
  std::optional<std::string> Line();

  // Read reads `into.size()` bytes, or all there are up to the end, counting
  // them in `got`: those the buffer holds first, then the source's. Once a
  // read failed, every read fails as it did.
  [[nodiscard]] Outcome Read(std::span<std::uint8_t> into, std::size_t& got);

  // kDone while no read failed; else why (the source's status() where it
  // did not open).
  const Outcome& status() const { return status_; }

 private:
  // Fill refills the empty buffer; false at the end or on a failure.
  bool Fill();

  platform::ReadableFile source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;  // what is left of the buffer: [begin_, end_)
  std::size_t end_ = 0;
  Outcome status_;
};

}  // namespace mirdcng::tool

#endif  // MIRDCNG_TOOLS_IO_BUFFERED_INPUT_H_
