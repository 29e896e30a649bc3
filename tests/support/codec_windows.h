// The codecs driven in memory as the file roads drive them: a source sealed,
// and a container unsealed, in windows of a chunk's size (the streamed
// roads; the unseal's tail checked first) or in one window (the whole ones).
// Each window lies in a buffer of its own, of exactly the room the codec is
// owed, between fences that show a byte written outside it in every build.
// Shared by the codec suite and the fuzzers; no test framework in it.
#ifndef MIRDCNG_TESTS_SUPPORT_CODEC_WINDOWS_H_
#define MIRDCNG_TESTS_SUPPORT_CODEC_WINDOWS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/cng_manager.h"
#include "engine/container_format.h"
#include "engine/seal_codec.h"
#include "fileops/core.h"
#include "platform/outcome.h"
#include "tests/support/temp_dir.h"

namespace mirdcng::testing {

// The chunk size that stands for one window of everything: the whole roads.
inline constexpr std::size_t kWhole = 0;

// What a codec made of what it was given, and how it ended; `fenced` turns
// false when it wrote outside a window's buffer.
struct Made {
  Outcome outcome;
  Bytes bytes;
  bool fenced = true;
};

// PaddedLength is what CBC with PKCS#7 padding makes of `length` bytes.
constexpr std::size_t PaddedLength(std::size_t length) {
  return (length / kCipherBlock + 1) * kCipherBlock;
}

// SealWindow gives `codec` `input` as one window, `lead` bytes into a buffer
// of `lead` + `room` bytes, and appends what it made to `made`.
void SealWindow(SealCodec& codec, std::span<const std::uint8_t> input, std::size_t lead,
                std::size_t room, bool last, Made& made);

// SealInWindows seals `source` with `engine` in windows of `chunk` bytes, the
// last of them the rest (empty where the source ends on a chunk's edge), each
// with exactly the room it is owed: a header's before the first, what the
// tag and the padding take after the last.
Made SealInWindows(CNGManager& engine, std::span<const std::uint8_t> source,
                   std::size_t chunk, const CodecOptions& options = {});

// How a container is unsealed: its tag, the windows' size, and what is done
// with its trailer.
struct Unsealing {
  std::string tag;
  std::size_t chunk = kWhole;
  Trailer trailer = Trailer::kMatch;
};

// UnsealInWindows unseals `container` as `how` says: its header and, in
// windows, its tail from `container`; its windows from `body_read`, what a
// second reading of the file found (`container` itself, unless it changed).
Made UnsealInWindows(std::span<const std::uint8_t> container, const Unsealing& how,
                     std::span<const std::uint8_t> body_read);
inline Made UnsealInWindows(std::span<const std::uint8_t> container,
                            const Unsealing& how) {
  return UnsealInWindows(container, how, container);
}

// UnsealStreamed unseals `source` a chunk at a time into `sink`, its tail
// checked first (CheckUnsealable, then UnsealChecked).
[[nodiscard]] Outcome UnsealStreamed(CNGManager& engine, platform::ReadableFile& source,
                                     ChunkSink& sink, const CodecOptions& options = {});

}  // namespace mirdcng::testing

#endif  // MIRDCNG_TESTS_SUPPORT_CODEC_WINDOWS_H_
