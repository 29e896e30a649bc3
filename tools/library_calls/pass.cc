/*
 * Moves the rest of a source into a sink through one 1 MiB buffer, counting bytes against a limit.
 */
#include "tools/library_calls/pass.h"

namespace mirdcng {

Outcome PassAll(platform::ReadableFile& from, ChunkSink& to, std::uint64_t& passed,
                std::uint64_t limit) {
  ByteBuffer chunk(std::size_t{1} << 20);
  passed = 0;
  for (;;) {
    std::size_t got = 0;
    if (const Outcome read = from.Read(chunk, got); !read.done()) {
      return read;
    }
    if (got == 0) {
      return {};
    }
    passed += got;
    // Checked before Put, so the chunk that reaches the limit never reaches the sink.
    if (passed >= limit) {
      return {Cause::kTooLarge, 0};
    }
    if (const Outcome put = to.Put({chunk.data(), got}); !put.done()) {
      return put;
    }
    if (got < chunk.size()) {
      return {};  // the end came with it
    }
  }
}

}  // namespace mirdcng
