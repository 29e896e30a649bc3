// Sealing an arbitrary source with an arbitrary tag, in memory, must never
// crash, leak or read outside its buffers. What is sealed is the reference
// cipher's container of the source and the tag, the same in one window and
// in many; it unseals, whole and streamed, to the same bytes with the same
// tag, and is refused with any other. What is refused is refused for the
// cause the source's first bytes give.
//
// Input: the tag's length (one byte, up to 255), the windows' sizes (one
// byte: the seal's in its low 4 bits, the unseal's in its high 4, each in
// blocks of 16, from 1 to 16 blocks), the tag, then the source.
#include <algorithm>
#include <array>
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

constexpr std::size_t kMaxInput = 1 << 16;

void Check(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// Refusal is what a seal refuses of `sealed`, the source followed by its
// tag, by its first bytes: nothing at all, or a container already.
Cause Refusal(const Bytes& sealed) {
  if (sealed.empty()) {
    return Cause::kNothingToEncrypt;
  }
  return sealed[0] == mirdcng::kContainerMarker ? Cause::kAlreadyEncrypted : Cause::kDone;
}

// Another is a tag that is not `tag`: its last byte changed, or one byte.
std::string Another(std::string tag) {
  if (tag.empty()) {
    return "x";
  }
  tag.back() = static_cast<char>(tag.back() ^ 1);
  return tag;
}

// CheckUnseals holds `container` against `source` sealed with `tag`: whole
// and in windows of `chunk` bytes, it opens with the tag and is refused
// with another; dropped, its trailer is no content.
void CheckUnseals(const Bytes& container, const Bytes& source, const std::string& tag,
                  std::size_t chunk) {
  using mirdcng::testing::UnsealInWindows;
  for (const std::size_t windows : {mirdcng::testing::kWhole, chunk}) {
    const Made opened = UnsealInWindows(container, {tag, windows});
    Check(opened.outcome.done() && opened.fenced && opened.bytes == source);
    const Made refused = UnsealInWindows(container, {Another(tag), windows});
    Check(refused.outcome.cause == Cause::kTagMismatch && refused.bytes.empty());
  }
  const Made dropped = UnsealInWindows(container, {"", chunk, mirdcng::Trailer::kDrop});
  Check(dropped.outcome.done() && dropped.bytes == source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const std::size_t tag_length = std::min<std::size_t>(data[0], size - 2);
  const std::size_t seal_chunk = mirdcng::kCipherBlock * (1 + (data[1] & 15u));
  const std::size_t unseal_chunk =
      mirdcng::kCipherBlock * (1 + static_cast<std::size_t>(data[1] >> 4));
  const std::string tag(reinterpret_cast<const char*>(data + 2), tag_length);
  const Bytes source(data + 2 + tag_length, data + size);
  Bytes sealed = source;
  sealed.insert(sealed.end(), tag.begin(), tag.end());

  // A fresh IV for the whole source; the same one for its windows.
  CNGManager whole_engine(tag);
  const Made whole =
      mirdcng::testing::SealInWindows(whole_engine, source, mirdcng::testing::kWhole);
  Check(whole.outcome.cause == Refusal(sealed) && whole.fenced);
  if (!whole.outcome.done()) {
    CNGManager windows_engine(tag);
    Check(mirdcng::testing::SealInWindows(windows_engine, source, seal_chunk)
              .outcome.cause == whole.outcome.cause);
    return 0;
  }
  Check(whole.bytes.size() == mirdcng::EncryptedFileSize(sealed.size()) &&
        whole.bytes[mirdcng::kTagLengthOffset] == tag.size() &&
        mirdcng::testing::ReferenceOpen(whole.bytes) == sealed);
  std::array<std::uint8_t, mirdcng::kIvLength> iv{};
  std::copy_n(whole.bytes.data() + mirdcng::kIvOffset, iv.size(), iv.begin());
  CNGManager windows_engine(tag);
  mirdcng::CodecOptions given;
  given.iv = iv;
  const Made windows =
      mirdcng::testing::SealInWindows(windows_engine, source, seal_chunk, given);
  Check(windows.outcome.done() && windows.fenced && windows.bytes == whole.bytes);
  CheckUnseals(whole.bytes, source, tag, unseal_chunk);
  return 0;
}
