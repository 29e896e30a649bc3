// The codecs over buffers, held against the reference cipher: a source and
// its container split into windows at every chunk size the roads could use,
// each window in a buffer of exactly the room the codec is owed, fenced so
// that a byte written outside it shows in every build; and every refusal the
// codecs make of what they are given. Nothing here touches a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/cng_manager.h"
#include "engine/container_format.h"
#include "engine/seal_codec.h"
#include "engine/unseal_codec.h"
#include "tests/support/codec_windows.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/under_wine.h"

namespace mirdcng {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::CraftContainer;
using testing::kWhole;
using testing::Made;
using testing::PaddedLength;
using testing::PatternBytes;
using testing::SealInWindows;
using testing::Unsealing;
using testing::UnsealInWindows;

const std::array<std::uint8_t, kIvLength> kIv = {0xa0, 0x31, 0x7e, 0x05, 0x99, 0x12,
                                                 0xc8, 0x4d, 0x60, 0xfb, 0x2a, 0x83,
                                                 0x17, 0xde, 0x3c, 0x58};

Bytes Concat(Bytes head, std::span<const std::uint8_t> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes Concat(Bytes head, const std::string& tail) {
  return Concat(std::move(head), BytesOf(tail));
}

// The container the reference cipher makes of `source` and `tag` under kIv.
Bytes Reference(const Bytes& source, const std::string& tag) {
  return CraftContainer(static_cast<std::uint8_t>(tag.size()), kIv, Concat(source, tag));
}

// A wrong padding is the cipher's to find: CNG and its stand-in call it the
// file's fault, Wine's CNG its own.
bool RefusedForPadding(Cause cause) {
  return cause == Cause::kMalformed ||
         (testing::UnderWine() && cause == Cause::kCipherFailed);
}

// Given is the options of a seal whose IV is kIv.
CodecOptions Given(Marked marked = Marked::kRefuse) {
  CodecOptions options;
  options.iv = kIv;
  options.marked = marked;
  return options;
}

Made Seal(CNGManager& engine, const Bytes& source, std::size_t chunk,
          const CodecOptions& options = {}) {
  Made sealed = SealInWindows(engine, source, chunk, options);
  EXPECT_TRUE(sealed.fenced) << "written outside a window's buffer";
  return sealed;
}

Made Unseal(const Bytes& container, const Unsealing& how, const Bytes& body_read) {
  Made opened = UnsealInWindows(container, how, body_read);
  EXPECT_TRUE(opened.fenced) << "written outside a window's buffer";
  return opened;
}

Made Unseal(const Bytes& container, const Unsealing& how) {
  return Unseal(container, how, container);
}

// Chunks is every chunk size up to a block past `length`, and kWhole.
std::vector<std::size_t> Chunks(std::size_t length) {
  std::vector<std::size_t> chunks = {kWhole};
  for (std::size_t chunk = kCipherBlock; chunk <= length + kCipherBlock;
       chunk += kCipherBlock) {
    chunks.push_back(chunk);
  }
  return chunks;
}

std::string Named(std::size_t chunk) {
  return chunk == kWhole ? "whole" : "windows of " + std::to_string(chunk);
}

// Sizes around the padding's block, and, with the longest tag, containers of
// 17, 18 and 19 blocks: the tail check's reach is 18 blocks, then 18 and the
// block before them.
TEST(CodecWindows, EverySplitMakesTheReferenceContainerAndUnsealsToItsSource) {
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 300u}) {
    for (const std::string& tag :
         {std::string(), std::string("t"), std::string(16, 'k'), std::string(255, 'k')}) {
      if (size == 0 && tag.empty()) {
        continue;  // nothing to seal
      }
      const Bytes source = PatternBytes(size, static_cast<std::uint32_t>(size) + 1);
      const Bytes container = Reference(source, tag);
      for (const std::size_t chunk : Chunks(size)) {
        SCOPED_TRACE(std::to_string(size) + "-byte source, " +
                     std::to_string(tag.size()) + "-byte tag, sealed in " + Named(chunk));
        CNGManager engine(tag);
        const Made sealed = Seal(engine, source, chunk, Given());
        ASSERT_TRUE(sealed.outcome.done());
        EXPECT_EQ(sealed.bytes, container);
      }
      for (const std::size_t chunk : Chunks(container.size() - kHeaderLength)) {
        SCOPED_TRACE(std::to_string(size) + "-byte source, " +
                     std::to_string(tag.size()) + "-byte tag, unsealed in " +
                     Named(chunk));
        const Made opened = Unseal(container, {tag, chunk});
        ASSERT_TRUE(opened.outcome.done());
        EXPECT_EQ(opened.bytes, source);
        EXPECT_EQ(Unseal(container, {"", chunk, Trailer::kDrop}).bytes, source);
      }
    }
  }
}

// A seal writes nothing outside its window's buffer: a first window with
// less than a header before it, or a last one without the room its tag and
// padding take after it, is refused.
TEST(CodecWindows, AWindowWithoutTheRoomItIsOwedIsRefused) {
  const Bytes source = PatternBytes(40, 3);
  const std::string tag = "abc";
  struct Case {
    const char* name;
    std::size_t lead;
    std::size_t room;  // of the last window
  };
  const std::size_t padded = PaddedLength(8 + tag.size());
  const Case cases[] = {
      {"room enough", kHeaderLength, padded},
      {"a byte short of the padding", kHeaderLength, padded - 1},
      {"no room for the tag", kHeaderLength, 8 + tag.size() - 1},
      {"a byte short of the header", kHeaderLength - 1, padded},
      {"no header room", 0, padded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNGManager engine(tag);
    SealCodec codec(engine, Given());
    Made made;
    testing::SealWindow(codec, std::span(source).first(32), c.lead, 32, false, made);
    EXPECT_TRUE(made.fenced) << "written outside a window's buffer";
    if (c.lead < kHeaderLength) {
      EXPECT_EQ(made.outcome.cause, Cause::kCipherFailed);
      continue;
    }
    ASSERT_TRUE(made.outcome.done());
    testing::SealWindow(codec, std::span(source).subspan(32), 0, c.room, true, made);
    EXPECT_TRUE(made.fenced) << "written outside a window's buffer";
    if (c.room < padded) {
      EXPECT_EQ(made.outcome.cause, Cause::kCipherFailed);
    } else {
      ASSERT_TRUE(made.outcome.done());
      EXPECT_EQ(made.bytes, Reference(source, tag));
    }
  }
}

// The streamed roads check the tail first, the whole ones the trailer at the
// plaintext's end: both refuse alike, at every split.
TEST(CodecTail, TheTailIsCheckedAsTheWholeRoadChecksTheTrailer) {
  const Bytes source = PatternBytes(300, 8);
  const Bytes sealed = Reference(source, "abc");
  struct Case {
    const char* name;
    Bytes container;
    std::string tag;
    Trailer trailer;
    Cause cause;
  };
  const Case cases[] = {
      {"one byte different", sealed, "abd", Trailer::kMatch, Cause::kTagMismatch},
      {"one byte shorter", sealed, "ab", Trailer::kMatch, Cause::kTagMismatch},
      {"one byte longer", sealed, "abcd", Trailer::kMatch, Cause::kTagMismatch},
      {"a trailer longer than the plaintext", CraftContainer(10, kIv, BytesOf("four")),
       std::string(10, 'x'), Trailer::kMatch, Cause::kMalformed},
      {"a trailer longer than the plaintext, dropped",
       CraftContainer(10, kIv, BytesOf("four")), "", Trailer::kDrop, Cause::kMalformed},
      {"the longest trailer, one byte different",
       Reference(source, std::string(255, 'k')), std::string(254, 'k') + "j",
       Trailer::kMatch, Cause::kTagMismatch},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : Chunks(c.container.size() - kHeaderLength)) {
      SCOPED_TRACE(std::string(c.name) + ", " + Named(chunk));
      const Made opened = Unseal(c.container, {c.tag, chunk, c.trailer});
      EXPECT_EQ(opened.outcome.cause, c.cause);
      EXPECT_TRUE(opened.bytes.empty());
    }
  }
}

// A body read again after its tail was checked must hold the bytes the check
// read, or the source changed between the two readings: here a container of
// the same source and IV sealed with another tag, whose last blocks differ.
TEST(CodecTail, ABodyThatIsNotTheTailCheckedIsAChangedSource) {
  const Bytes source = PatternBytes(1000, 9);
  const Bytes checked = Reference(source, "abc");
  const Bytes read = Reference(source, "abd");
  for (const std::size_t chunk : Chunks(checked.size() - kHeaderLength)) {
    if (chunk == kWhole) {
      continue;  // one reading
    }
    SCOPED_TRACE(Named(chunk));
    EXPECT_EQ(Unseal(checked, {"abc", chunk}, read).outcome.cause, Cause::kSourceChanged);
  }
}

// A tail of any length but the one asked for is the caller's fault: refused
// before a byte of it is kept, whatever room the codec has for it.
TEST(CodecTail, ATailOfAnotherLengthThanAskedIsRefused) {
  const Bytes sealed = Reference(PatternBytes(1000, 10), "abc");
  const std::ptrdiff_t block = static_cast<std::ptrdiff_t>(kCipherBlock);
  const std::ptrdiff_t offsets[] = {-block, 1, block,
                                    static_cast<std::ptrdiff_t>(sealed.size() / 2)};
  for (const std::ptrdiff_t off : offsets) {
    SCOPED_TRACE(off);
    CNGManager engine("abc");
    UnsealCodec codec(engine, {});
    ASSERT_TRUE(codec.Head(std::span(sealed).first(kHeaderLength)).done());
    ASSERT_TRUE(codec.Begin(sealed.size() - kHeaderLength).done());
    const UnsealCodec::TailSpan span = codec.Tail();
    Bytes tail(static_cast<std::size_t>(
        static_cast<std::ptrdiff_t>(span.before + span.length) + off));
    EXPECT_EQ(codec.CheckTail(tail).cause, Cause::kCipherFailed);
  }
}

// Cut within its header, or within its ciphertext's blocks, a container is
// malformed; a body that ends early after its tail was checked is a changed
// source, even where the block it ends on has a padding of its own.
TEST(CodecCutShort, AContainerCutShortIsRefused) {
  const Bytes container = Reference(PatternBytes(100, 10), "tag");
  for (std::size_t length = 0; length < kHeaderLength; ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const Bytes cut(container.data(), container.data() + length);
    EXPECT_EQ(Unseal(cut, {"tag"}).outcome.cause,
              length == 0 ? Cause::kNotEncrypted : Cause::kMalformed);
  }
  for (const std::size_t cipher : {0u, 1u, 15u, 17u, 31u, 100u}) {
    const Bytes cut(container.data(), container.data() + kHeaderLength + cipher);
    for (const std::size_t chunk : {kWhole, std::size_t{16}, std::size_t{48}}) {
      SCOPED_TRACE(std::to_string(cipher) + " bytes of ciphertext, " + Named(chunk));
      const Made opened = Unseal(cut, {"tag", chunk});
      EXPECT_EQ(opened.outcome.cause, Cause::kMalformed);
      EXPECT_TRUE(opened.bytes.empty());
    }
  }
  // Its 32nd byte 0x01: the first two blocks end in a padding of one byte.
  Bytes plain = PatternBytes(64, 11);
  plain[31] = 0x01;
  const Bytes whole = Reference(plain, "");
  const Bytes body_cut(whole.data(), whole.data() + kHeaderLength + 32);
  for (const std::size_t chunk : {std::size_t{16}, std::size_t{32}, std::size_t{64}}) {
    SCOPED_TRACE("body cut after two blocks, " + Named(chunk));
    EXPECT_EQ(Unseal(whole, {"", chunk}, body_cut).outcome.cause, Cause::kSourceChanged);
  }
}

// A ciphertext whose last block's padding is not PKCS#7 (crafted without the
// padding block the reference adds, so that a block of its own is last) is
// refused before its trailer is looked at, on every road. Wine's CNG looks at
// the last pad byte alone: what it lets through, the trailer refuses.
TEST(CodecPadding, AWrongPaddingIsRefusedBeforeTheTrailer) {
  struct Case {
    const char* name;
    Bytes last_bytes;  // the plaintext's last bytes, where the padding is read
    bool wine_refuses;
  };
  const Case cases[] = {
      {"a pad byte of 0", {0x00}, false},
      {"a pad byte of 17", {0x11}, true},
      {"a pad byte of 255", {0xFF}, true},
      {"a pad of two whose other byte is 3", {0x03, 0x02}, false},
      {"a pad of sixteen with a byte of 15",
       {0x0F, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x10},
       false},
  };
  for (const Case& c : cases) {
    Bytes plain = PatternBytes(48, 12);
    std::copy(c.last_bytes.begin(), c.last_bytes.end(),
              plain.end() - static_cast<std::ptrdiff_t>(c.last_bytes.size()));
    Bytes container = CraftContainer(3, kIv, plain);
    container.resize(container.size() - kCipherBlock);
    for (const std::size_t chunk : Chunks(plain.size())) {
      SCOPED_TRACE(std::string(c.name) + ", " + Named(chunk));
      const Made opened = Unseal(container, {"abc", chunk});
      if (c.wine_refuses || !testing::UnderWine()) {
        EXPECT_TRUE(RefusedForPadding(opened.outcome.cause));
      } else {
        EXPECT_EQ(opened.outcome.cause, Cause::kTagMismatch);
      }
      EXPECT_TRUE(opened.bytes.empty());
    }
  }
}

// The empty tag seals the source alone, and opens what was sealed without
// one. A container with a trailer is refused for the empty tag before its
// ciphertext is looked at (here one that is not whole), unless the trailer
// is dropped.
TEST(CodecEmptyTag, TheEmptyTagSealsNothingMoreAndMatchesNoTrailer) {
  const Bytes source = PatternBytes(40, 13);
  for (const std::size_t chunk : {kWhole, std::size_t{16}}) {
    SCOPED_TRACE(Named(chunk));
    CNGManager nothing("");
    EXPECT_EQ(Seal(nothing, {}, chunk).outcome.cause, Cause::kNothingToEncrypt);
    CNGManager untagged("");
    EXPECT_EQ(Seal(untagged, source, chunk, Given()).bytes, Reference(source, ""));
    CNGManager tag_alone("t");
    EXPECT_EQ(Seal(tag_alone, {}, chunk, Given()).bytes, Reference({}, "t"));

    EXPECT_EQ(Unseal(Reference(source, ""), {"", chunk}).bytes, source);
    EXPECT_EQ(Unseal(Reference(source, ""), {"x", chunk}).outcome.cause,
              Cause::kTagMismatch);
    EXPECT_TRUE(Unseal(Reference({}, "t"), {"t", chunk}).bytes.empty());
    Bytes cut = Reference(source, "t");
    cut.pop_back();
    EXPECT_EQ(Unseal(cut, {"", chunk}).outcome.cause, Cause::kTagMismatch);
    EXPECT_EQ(Unseal(Reference(source, "t"), {"", chunk, Trailer::kDrop}).bytes, source);
  }
}

// What the seal refuses by the first bytes it is given, the source's or, for
// an empty source, the tag's; and by the tag and the size, before any.
TEST(CodecRefusals, TheSealRefusesByItsFirstBytesTagAndSize) {
  const Bytes marked = Concat({kContainerMarker}, PatternBytes(40, 14));
  Bytes marker_later = PatternBytes(40, 15);
  marker_later[16] = kContainerMarker;
  struct Case {
    const char* name;
    Bytes source;
    std::string tag;
    Marked marked;
    Cause cause;
  };
  const Case cases[] = {
      {"a container already", marked, "", Marked::kRefuse, Cause::kAlreadyEncrypted},
      {"an empty source whose tag begins with the marker",
       {},
       "\xDDt",
       Marked::kRefuse,
       Cause::kAlreadyEncrypted},
      {"a marked source vouched for", marked, "", Marked::kSeal, Cause::kDone},
      {"a marker in the tag after a source", BytesOf("source"), "\xDDt", Marked::kRefuse,
       Cause::kDone},
      {"a marker in a later window", marker_later, "", Marked::kRefuse, Cause::kDone},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {kWhole, std::size_t{16}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Named(chunk));
      CNGManager engine(c.tag);
      const Made sealed = Seal(engine, c.source, chunk, Given(c.marked));
      EXPECT_EQ(sealed.outcome.cause, c.cause);
      EXPECT_EQ(sealed.bytes,
                c.cause == Cause::kDone ? Reference(c.source, c.tag) : Bytes{});
    }
  }
  CNGManager long_tag(std::string(256, 't'));
  EXPECT_EQ(SealCodec(long_tag, {}).Admits(1).cause, Cause::kTagTooLong);
  CNGManager tagged("abc");
  const SealCodec codec(tagged, {});
  EXPECT_EQ(codec.Admits(static_cast<std::int64_t>(SealLimit(3))).cause,
            Cause::kTooLarge);
  EXPECT_TRUE(codec.Admits(static_cast<std::int64_t>(SealLimit(3)) - 1).done());
  EXPECT_TRUE(codec.Admits(-1).done());
}

// Recorded gives a seal kIv for an IV derived from what it was given to hash,
// which it keeps.
class Recorded final : public IvDerivation {
 public:
  bool Derive(std::span<const std::uint8_t> hashed,
              std::span<std::uint8_t, kIvLength> out) const override {
    seen.assign(hashed.begin(), hashed.end());
    std::copy(kIv.begin(), kIv.end(), out.begin());
    return true;
  }
  mutable Bytes seen;
};

// A seal that derives its IV hashes, in one piece, the tag's length as the
// header records it, the source and the tag; a source in pieces is refused.
TEST(CodecDerivedIv, TheIvIsDerivedFromTheSealedBytesInOnePiece) {
  const Bytes source = PatternBytes(40, 16);
  for (const std::size_t chunk : {kWhole, std::size_t{16}}) {
    SCOPED_TRACE(Named(chunk));
    const Recorded derive;
    CNGManager engine("tag");
    CodecOptions options;
    options.derive_iv = &derive;
    const Made sealed = Seal(engine, source, chunk, options);
    if (chunk != kWhole) {
      EXPECT_EQ(sealed.outcome.cause, Cause::kCipherFailed);
      EXPECT_TRUE(derive.seen.empty());
      continue;
    }
    EXPECT_EQ(sealed.bytes, Reference(source, "tag"));
    EXPECT_EQ(derive.seen, Concat(Concat({3}, source), std::string("tag")));
  }
}

}  // namespace
}  // namespace mirdcng
