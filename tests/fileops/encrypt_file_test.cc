// cng_77x end to end: the container it writes, checked with an independent
// cipher, and the sources and tags it refuses, leaving the destination as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/chunk_pump.h"
#include "engine/cng_manager.h"
#include "engine/container_format.h"
#include "fileops/core.h"
#include "fileops/source_codec.h"
#include "mirdcng/mirdcng.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"

namespace mirdcng {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::PatternBytes;
using testing::ReferenceOpen;

constexpr int kStale = 9;  // what a caller may leave in the result code

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class EncryptTest : public ::testing::Test {
 protected:
  // Encrypts "plain.EBS" into "sealed.EBS" and returns the result; `err`
  // starts stale.
  bool Seal(const char* tag, int& err) {
    err = kStale;
    return cng_77x(Path("plain.EBS").c_str(), Path("sealed.EBS").c_str(), tag, err);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

  testing::TempDir dir_;
};

// Into another file and in place: a source of nothing, the longest tag in a
// chunk's room, and sources around the streamed chunk's edge. (What the seal
// makes of every size and tag, and which first bytes it refuses, the codec
// suite checks in memory: tests/engine/codec_test.cc.)
TEST_F(EncryptTest, WritesMarkerTagLengthIvAndTheSourceFollowedByTheTag) {
  const auto pattern = [](std::size_t size) {
    return PatternBytes(size, static_cast<std::uint32_t>(size) + 5);
  };
  struct Case {
    Bytes source;
    std::string tag;
    std::size_t file_size;
  };
  const Case cases[] = {
      {{}, "abc", 34},  // the tag alone: one block, 13 bytes of padding
      {pattern(100), std::string(255, 'k'), 18 + 16 * 23},  // the longest tag
      // Around the streamed chunk's edge: the chain goes on from chunk to
      // chunk, and the padding is on the last alone, one that holds the tag
      // alone or nothing of the source.
      {pattern(kChunkBytes - 1), "t", EncryptedFileSize(kChunkBytes)},
      {pattern(kChunkBytes), "", EncryptedFileSize(kChunkBytes)},
      {pattern(kChunkBytes), std::string(255, 'k'), EncryptedFileSize(kChunkBytes + 255)},
      {pattern(2 * kChunkBytes + 5), "abc", EncryptedFileSize(2 * kChunkBytes + 8)},
  };
  for (const Case& c : cases) {
    for (const char* destination : {"sealed.EBS", "plain.EBS"}) {
      SCOPED_TRACE(std::to_string(c.source.size()) + "-byte source, " +
                   std::to_string(c.tag.size()) + "-byte tag, into " + destination);
      dir_.Write("plain.EBS", c.source);
      int err = kStale;
      ASSERT_TRUE(cng_77x(Path("plain.EBS").c_str(), Path(destination).c_str(),
                          c.tag.c_str(), err));
      EXPECT_EQ(err, 0);
      const auto file = dir_.Read(destination);
      ASSERT_TRUE(file.has_value());
      ASSERT_EQ(file->size(), c.file_size);
      EXPECT_EQ((*file)[0], kContainerMarker);
      EXPECT_EQ((*file)[1], c.tag.size());
      EXPECT_EQ(ReferenceOpen(*file), Concat(c.source, BytesOf(c.tag)));
    }
  }
}

TEST_F(EncryptTest, RefusalsLeaveTheDestinationAsItWas) {
  // A container that cng_77x wrote itself.
  dir_.Write("plain.EBS", "already protected");
  int err = 0;
  ASSERT_TRUE(Seal("t", err));
  const Bytes container = *dir_.Read("sealed.EBS");

  struct Case {
    const char* name;
    Bytes source;
    std::string tag;
  };
  // Refused by what the seal makes of the source's first bytes, or of
  // nothing (each refusal of the seal: tests/engine/codec_test.cc).
  const Case cases[] = {
      {"a container", container, "t"},
      {"empty source, empty tag", {}, ""},
  };
  const Bytes old_destination = BytesOf("the destination as it was");
  for (const Case& c : cases) {
    for (const bool destination_exists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (destination_exists ? ", destination exists" : ", no destination"));
      dir_.Write("plain.EBS", c.source);
      std::filesystem::remove(Path("sealed.EBS"));
      if (destination_exists) {
        dir_.Write("sealed.EBS", old_destination);
      }
      EXPECT_FALSE(Seal(c.tag.c_str(), err));
      EXPECT_EQ(err, 0);
      EXPECT_EQ(dir_.Read("sealed.EBS"), destination_exists
                                             ? std::optional<Bytes>(old_destination)
                                             : std::nullopt);
    }
  }
}

TEST_F(EncryptTest, EveryEncryptionHasAFreshIv) {
  const Bytes source = PatternBytes(64);
  dir_.Write("plain.EBS", source);
  int err = 0;
  ASSERT_TRUE(cng_77x(Path("plain.EBS").c_str(), Path("one.EBS").c_str(), "t", err));
  ASSERT_TRUE(cng_77x(Path("plain.EBS").c_str(), Path("two.EBS").c_str(), "t", err));
  const Bytes one = *dir_.Read("one.EBS");
  const Bytes two = *dir_.Read("two.EBS");
  ASSERT_EQ(one.size(), two.size());
  // Every 16 bytes from the IV on differ: IV and each ciphertext block.
  for (std::size_t at = kIvOffset; at < one.size(); at += kCipherBlock) {
    SCOPED_TRACE("bytes from " + std::to_string(at));
    EXPECT_FALSE(std::equal(one.begin() + static_cast<std::ptrdiff_t>(at),
                            one.begin() + static_cast<std::ptrdiff_t>(at + kCipherBlock),
                            two.begin() + static_cast<std::ptrdiff_t>(at)));
  }
  EXPECT_EQ(ReferenceOpen(one), Concat(source, BytesOf("t")));
  EXPECT_EQ(ReferenceOpen(two), Concat(source, BytesOf("t")));
}

// The fallback that writes a destination in place puts an in-place source
// back when its write fails (fileops/destination.h), with the bytes that
// Restore gives: by then the source exists only as the transform left it in
// the one block. Undoing either transform must give the source back as it
// is on the disk, byte for byte, the container's header included; checked
// against the reference cipher, at sizes around the padding's block.
TEST_F(EncryptTest, UndoingEitherTransformGivesBackTheSourceByteForByte) {
  for (const std::size_t size : {0u, 1u, 13u, 16u, 17u, 1000u, 70000u}) {
    for (const std::string& tag :
         {std::string(), std::string("abc"), std::string(255, 't')}) {
      if (size == 0 && tag.empty()) {
        continue;  // nothing to encrypt
      }
      SCOPED_TRACE(std::to_string(size) + "-byte source, " + std::to_string(tag.size()) +
                   "-byte tag");
      const Bytes source = PatternBytes(size, static_cast<std::uint32_t>(size) + 3);
      const Bytes content = Concat(source, BytesOf(tag));
      dir_.Write("plain.EBS", source);
      {
        CNGManager engine(tag);
        WholeFile held;
        ASSERT_TRUE(SealWhole(engine, {},
                              platform::OpenForReading(Path("plain.EBS").c_str()), held)
                        .done());
        const Bytes sealed(held.Container().begin(), held.Container().end());
        EXPECT_EQ(ReferenceOpen(sealed), content);
        const auto [head, body] = Restore(engine, held);
        EXPECT_TRUE(head.empty());
        EXPECT_EQ(Bytes(body.begin(), body.end()), source);
      }
      const Bytes container = testing::CraftContainer(
          static_cast<std::uint8_t>(tag.size()), PatternBytes(16, 9), content);
      dir_.Write("sealed.EBS", container);
      {
        CNGManager engine(tag);
        WholeFile held;
        ASSERT_TRUE(UnsealWhole(engine, {},
                                platform::OpenForReading(Path("sealed.EBS").c_str()),
                                held)
                        .done());
        EXPECT_EQ(Bytes(held.Content().begin(), held.Content().end()), source);
        const auto [head, body] = Restore(engine, held);
        Bytes restored(head.begin(), head.end());
        restored.insert(restored.end(), body.begin(), body.end());
        EXPECT_EQ(restored, container);
      }
    }
  }
}

}  // namespace
}  // namespace mirdcng
