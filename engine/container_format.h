// The encrypted file layout, and the library's two constants.
//
//   offset  size  field
//   0       1     container marker, kContainerMarker
//   1       1     tag length: the bytes of tag trailer, 0..255
//   2       16    IV the ciphertext was made with
//   18      rest  AES-128-CBC under kFixedKey, PKCS#7 padded, of the
//                 plaintext followed directly by the tag trailer
//
// There is no length field, version, checksum or MAC. The ciphertext runs to
// the end of the file; in a whole container its length is a non-zero multiple
// of 16. Any file whose first byte is not the marker, and any empty file, is
// not encrypted.
#ifndef MIRDCNG_ENGINE_CONTAINER_FORMAT_H_
#define MIRDCNG_ENGINE_CONTAINER_FORMAT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/same_bytes.h"

namespace mirdcng {

// The fixed key: the secret of every container, in every build. It obscures
// files; anyone holding the library holds the key.
inline constexpr std::array<std::uint8_t, 16> kFixedKey = {
    0x3a, 0x91, 0x5e, 0xc4, 0x0f, 0x72, 0xb8, 0x2d,
    0xe6, 0x47, 0x19, 0xa3, 0x8c, 0x55, 0xd0, 0x6b};

// The first byte of every container. Where it and the header's other
// fields lie is engine/container_header.h's alone to know.
inline constexpr std::uint8_t kContainerMarker = 0xDD;

inline constexpr std::size_t kIvLength = 16;
inline constexpr std::size_t kHeaderLength = 2 + kIvLength;  // 18
inline constexpr std::size_t kCipherBlock = 16;
inline constexpr std::size_t kMaxTagLength = 255;

// Sizes are held in 32 bits: a file, or a source plus its tag, stays below
// this many bytes.
inline constexpr std::size_t kMaxContentBytes = std::size_t{1} << 31;

// OverSizeLimit reports whether a file measured at `size` bytes (negative:
// not measured) is refused by its size alone, unread: no 32-bit count could
// take it.
inline constexpr bool OverSizeLimit(std::int64_t size) {
  return size >= 0 && static_cast<std::uint64_t>(size) >= kMaxContentBytes;
}

// TagTooLong reports whether a tag of `length` bytes is more than a
// container's tag-length byte can count; such a tag seals nothing.
inline constexpr bool TagTooLong(std::size_t length) { return length > kMaxTagLength; }

// What a file's first bytes make of it (ContainerHeader::DecodeFrom): no
// container; a container cut short within its header; or one whose header
// is whole, the rest to be seen.
enum class Head { kNotContainer, kCutShort, kWhole };

// IsWholeCiphertext reports whether a container's ciphertext of `length`
// bytes has the whole layout: one or more whole 16-byte blocks.
inline constexpr bool IsWholeCiphertext(std::uint64_t length) {
  return length > 0 && length % kCipherBlock == 0;
}

// HasWholeLayout reports whether a container of `size` bytes, from its
// marker on, has the whole layout: a header, then a whole ciphertext.
inline constexpr bool HasWholeLayout(std::uint64_t size) {
  return size >= kHeaderLength && IsWholeCiphertext(size - kHeaderLength);
}

// EmptyTagRefused reports whether a container whose trailer is
// `trailer_length` bytes is refused, before any decryption, when it is
// opened with the tag checked and no tag given: no empty tag matches a
// trailer that is not empty.
inline constexpr bool EmptyTagRefused(std::size_t trailer_length, std::string_view tag) {
  return trailer_length != 0 && tag.empty();
}

// TrailerMatches reports whether the decrypted `trailer` is `tag`: the same
// length and the same bytes, compared in time that depends on the length
// alone.
inline bool TrailerMatches(std::span<const std::uint8_t> trailer, std::string_view tag) {
  return trailer.size() == tag.size() &&
         SameBytes(trailer.data(), reinterpret_cast<const std::uint8_t*>(tag.data()),
                   trailer.size());
}

// EncryptedFileSize is the size of the container of `content_length` bytes of
// plaintext and tag: the header and the padded ciphertext.
inline constexpr std::size_t EncryptedFileSize(std::size_t content_length) {
  return kHeaderLength + kCipherBlock * (content_length / kCipherBlock + 1);
}

// A source and its tag together stay below this many bytes, so that their
// container stays below kMaxContentBytes and can be read back.
inline constexpr std::size_t kMaxSealedBytes = kMaxContentBytes - 2 * kCipherBlock;
static_assert(EncryptedFileSize(kMaxSealedBytes - 1) < kMaxContentBytes &&
              EncryptedFileSize(kMaxSealedBytes) >= kMaxContentBytes);

// SealLimit is how many bytes a source sealed with a tag of `tag_length`
// bytes stays below; SealTooLarge reports whether `source_bytes` of it, read
// or measured, are refused.
inline constexpr std::size_t SealLimit(std::size_t tag_length) {
  return kMaxSealedBytes - tag_length;
}
inline constexpr bool SealTooLarge(std::uint64_t source_bytes, std::size_t tag_length) {
  return source_bytes >= SealLimit(tag_length);
}

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_CONTAINER_FORMAT_H_
