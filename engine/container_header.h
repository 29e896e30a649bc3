// ContainerHeader: the 18 bytes before a container's ciphertext
// (container_format.h has the layout) as a type. EncodeTo and DecodeFrom are
// the only code that knows where the marker, the tag length and the IV lie.
#ifndef MIRDCNG_ENGINE_CONTAINER_HEADER_H_
#define MIRDCNG_ENGINE_CONTAINER_HEADER_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/container_format.h"

namespace mirdcng {

// Where the header's fields lie.
inline constexpr std::size_t kMarkerOffset = 0;
inline constexpr std::size_t kTagLengthOffset = 1;
inline constexpr std::size_t kIvOffset = 2;
static_assert(kIvOffset + kIvLength == kHeaderLength);

// LooksEncrypted reports whether `file` counts as a container: non-empty, and
// beginning with the marker. It says nothing about the rest.
inline bool LooksEncrypted(std::span<const std::uint8_t> file) {
  return !file.empty() && file[kMarkerOffset] == kContainerMarker;
}

struct ContainerHeader {
  std::uint8_t tag_length = 0;  // of the trailer
  std::array<std::uint8_t, kIvLength> iv{};

  // Decoding is what a file's first bytes make of it: `head` says whether it
  // is a container, and one whose header is whole; `header` holds what of
  // the header they hold, `tag_length_known` and `iv_bytes` how much.
  struct Decoding;

  // EncodeTo writes the header, marker first, into `out`.
  void EncodeTo(std::span<std::uint8_t, kHeaderLength> out) const {
    out[kMarkerOffset] = kContainerMarker;
    out[kTagLengthOffset] = tag_length;
    std::copy(iv.begin(), iv.end(), out.begin() + kIvOffset);
  }

  // DecodeFrom reads a header from a file's first bytes `in` (any number;
  // those past a header are not looked at).
  [[nodiscard]] static Decoding DecodeFrom(std::span<const std::uint8_t> in);
};

struct ContainerHeader::Decoding {
  Head head = Head::kNotContainer;
  ContainerHeader header;
  bool tag_length_known = false;
  std::size_t iv_bytes = 0;
};

inline ContainerHeader::Decoding ContainerHeader::DecodeFrom(
    std::span<const std::uint8_t> in) {
  Decoding decoded;
  if (!LooksEncrypted(in)) {
    return decoded;
  }
  decoded.head = in.size() < kHeaderLength ? Head::kCutShort : Head::kWhole;
  decoded.tag_length_known = in.size() > kTagLengthOffset;
  if (decoded.tag_length_known) {
    decoded.header.tag_length = in[kTagLengthOffset];
  }
  if (in.size() > kIvOffset) {
    decoded.iv_bytes = std::min(in.size() - kIvOffset, kIvLength);
    std::copy_n(in.begin() + kIvOffset, decoded.iv_bytes, decoded.header.iv.begin());
  }
  return decoded;
}

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_CONTAINER_HEADER_H_
