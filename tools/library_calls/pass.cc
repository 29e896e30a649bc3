#include "tools/library_calls/pass.h"

namespace mirdcng {

Outcome PassAll(platform::ReadableFile& from, ChunkSink& to, std::uint64_t& passed,
                std::uint64_t limit) {
  ByteBuffer chunk(std::size_t{1} << 20);
  passed = 0;
  for (;;) {
    const platform::IoResult got = from.Read(chunk);
    if (got.error != 0) {
      return {Cause::kSourceReadFailed, got.error};
    }
    if (got.count == 0) {
      return {};
    }
    passed += got.count;
    if (passed >= limit) {
      return {Cause::kTooLarge, 0};
    }
    if (const Outcome put = to.Put({chunk.data(), got.count}); !put.done()) {
      return put;
    }
    if (got.count < chunk.size()) {
      return {};  // the end came with it
    }
  }
}

}  // namespace mirdcng
