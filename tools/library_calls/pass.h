// PassAll: the one loop that moves what is left of a source into a sink as
// it comes, a chunk at a time, for what is passed on as it is (a file copied
// into a tree, a pipe spooled, a file that is no container shown).
#ifndef MIRDCNG_TOOLS_LIBRARY_CALLS_PASS_H_
#define MIRDCNG_TOOLS_LIBRARY_CALLS_PASS_H_

#include <cstdint>
#include <limits>

#include "fileops/core.h"

namespace mirdcng {

// PassAll reads what is left of `from` through one buffer, wiped as it goes (a
// plaintext may pass), and puts each chunk into `to`, counting the bytes in
// `passed`. Fails as kTooLarge once they reach `limit`, as kSourceReadFailed
// with the system's error when a read fails, or with what `to` refuses.
[[nodiscard]] Outcome PassAll(
    platform::ReadableFile& from, ChunkSink& to, std::uint64_t& passed,
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace mirdcng

#endif  // MIRDCNG_TOOLS_LIBRARY_CALLS_PASS_H_
