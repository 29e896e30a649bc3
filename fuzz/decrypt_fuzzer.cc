// Unsealing an arbitrary container, in memory, must never crash, leak, hang
// or read outside its buffers. The whole road (one window) and the streamed
// one (its tail checked first, then windows of 16, 32, 48 or 4096 bytes,
// each in a buffer of its own) must end alike, with the trailer matched
// against the tag and with it dropped; and as the reference cipher says:
// what they open is its decryption less the trailer, what they refuse it
// refuses for the same cause. (The file roads' readings of a container are
// fuzzed by pipe_fuzzer.)
//
// Input: one byte selects the tag length (its low 3 bits; the tag is taken
// from the next bytes) and the windows' size (its next 2 bits), the rest is
// the container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/container_format.h"
#include "engine/container_header.h"
#include "tests/support/codec_windows.h"
#include "tests/support/reference_cipher.h"

namespace {

using mirdcng::Cause;
using mirdcng::CNGManager;
using mirdcng::testing::Bytes;
using mirdcng::testing::Made;

// Containers beyond this size teach the fuzzer nothing new.
constexpr std::size_t kMaxInput = 1 << 16;

constexpr std::size_t kChunkSizes[] = {16, 32, 48, 4096};

void Check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Expected is what the reference cipher makes of `file` opened with `tag`,
// by the container's rules written apart from the library's; `plain` is its
// decryption, none when it has none.
Made Expected(std::span<const std::uint8_t> file, const std::optional<Bytes>& plain,
              const std::string& tag, mirdcng::Trailer trailer) {
  using mirdcng::kHeaderLength;
  if (file.empty() || file[0] != mirdcng::kContainerMarker) {
    return {{Cause::kNotEncrypted, 0}, {}};
  }
  if (file.size() < kHeaderLength) {
    return {{Cause::kMalformed, 0}, {}};
  }
  const std::size_t trailer_length = file[mirdcng::kTagLengthOffset];
  const bool match = trailer == mirdcng::Trailer::kMatch;
  if (match && trailer_length > 0 && tag.empty()) {
    return {{Cause::kTagMismatch, 0}, {}};
  }
  const std::size_t cipher = file.size() - kHeaderLength;
  if (cipher == 0 || cipher % mirdcng::kCipherBlock != 0 || !plain ||
      plain->size() < trailer_length) {
    return {{Cause::kMalformed, 0}, {}};
  }
  const auto content_end = plain->end() - static_cast<std::ptrdiff_t>(trailer_length);
  // The tag's chars compared as the bytes they are: a signed char never
  // equals a byte above 0x7F.
  const auto as_byte = [](std::uint8_t byte, char c) {
    return byte == static_cast<std::uint8_t>(c);
  };
  if (match && !std::equal(content_end, plain->end(), tag.begin(), tag.end(), as_byte)) {
    return {{Cause::kTagMismatch, 0}, {}};
  }
  return {{}, Bytes(plain->begin(), content_end)};
}

// Same says whether two unseals ended alike: the same cause, the same bytes,
// none given by a refusal, nothing written outside their buffers.
bool Same(const Made& a, const Made& b) {
  return a.outcome.cause == b.outcome.cause && a.bytes == b.bytes && a.fenced &&
         b.fenced && (a.outcome.done() || a.bytes.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) {
    return 0;
  }
  const std::size_t tag_length = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string tag(reinterpret_cast<const char*>(data + 1), tag_length);
  const std::span<const std::uint8_t> file(data + 1 + tag_length, size - 1 - tag_length);
  const std::size_t chunk = kChunkSizes[(data[0] >> 3) % 4];
  const std::optional<Bytes> plain = mirdcng::testing::ReferenceOpen(file);
  for (const auto trailer : {mirdcng::Trailer::kMatch, mirdcng::Trailer::kDrop}) {
    const Made whole =
        mirdcng::testing::UnsealInWindows(file, {tag, mirdcng::testing::kWhole, trailer});
    const Made streamed = mirdcng::testing::UnsealInWindows(file, {tag, chunk, trailer});
    Check(Same(whole, streamed));
    Check(Same(whole, Expected(file, plain, tag, trailer)));
  }
  return 0;
}
