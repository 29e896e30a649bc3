// cng_77z end to end: round trips, the tag check and its result codes, and
// every refusal leaving the destination as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/chunk_pump.h"
#include "engine/container_format.h"
#include "mirdcng/mirdcng.h"
#include "platform/testing/fault_injection.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"

namespace mirdcng {
namespace {

using platform::Call;
using testing::Bytes;
using testing::BytesOf;
using testing::CraftContainer;
using testing::PatternBytes;

const Bytes kIv = PatternBytes(16, 7);

class DecryptTest : public ::testing::Test {
 protected:
  // Encrypts `content` with `tag` into "sealed.EBS" through cng_77x.
  void Seal(const Bytes& content, const std::string& tag) {
    dir_.Write("plain.EBS", content);
    int err = -1;
    ASSERT_TRUE(
        cng_77x(Path("plain.EBS").c_str(), Path("sealed.EBS").c_str(), tag.c_str(), err));
  }

  // Runs cng_77z from `src` to "out.EBS" and returns its result; `err` gets
  // the result code, which starts at a stale 9.
  bool Open(const std::string& src, const char* tag, int& err) {
    err = 9;
    return cng_77z(Path(src).c_str(), Path("out.EBS").c_str(), tag, err);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

  testing::TempDir dir_;
};

// The tail the streamed road reads first from the file: one block, the
// whole ciphertext at its longest (18 blocks), and one that reaches back,
// with a short and the longest trailer. (Every size and tag, at every
// split, in memory: tests/engine/codec_test.cc.)
TEST_F(DecryptTest, RoundTripsWithTheTailReadFromTheFile) {
  for (const auto& [tag_length, size] :
       {std::pair{0u, 1u}, {255u, 17u}, {3u, 1000u}, {255u, 1000u}}) {
    SCOPED_TRACE("tag " + std::to_string(tag_length) + ", size " + std::to_string(size));
    const std::string tag(tag_length, 'k');
    const Bytes content = PatternBytes(size, size);
    Seal(content, tag);
    int err = 0;
    EXPECT_TRUE(Open("sealed.EBS", tag.c_str(), err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(dir_.Read("out.EBS"), content);
  }
  // Streamed a chunk at a time: the tail that is checked first reaches back
  // across a chunk's edge, and a trailer may lie across it.
  for (const std::size_t size : {kChunkBytes - 3, kChunkBytes, 2 * kChunkBytes + 100}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Bytes content = PatternBytes(size, 11);
    Seal(content, "abcdef");
    int err = 0;
    EXPECT_TRUE(Open("sealed.EBS", "abcdef", err));
    EXPECT_EQ(dir_.Read("out.EBS"), content);
  }
}

TEST_F(DecryptTest, WrongTagsGiveCodeFiveAndLeaveTheDestination) {
  // A trailer that is not the tag, found by the tail check; none given, or a
  // null one, refused before the cipher; a tag given for none. (Every way a
  // tag differs: tests/engine/codec_test.cc.)
  struct Case {
    const char* name;
    const char* sealed;  // the tag sealed inside
    const char* tag;
  } const cases[] = {
      {"one byte different", "abc", "abd"},
      {"no tag given", "abc", ""},
      {"null tag", "abc", nullptr},
      {"a tag given for none", "", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seal(BytesOf("secret"), c.sealed);
    dir_.Write("out.EBS", "keep me");
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
    platform::ClearFaults();
#endif
    int err = 0;
    EXPECT_FALSE(Open("sealed.EBS", c.tag, err));
    EXPECT_EQ(err, 5);
    EXPECT_EQ(dir_.Read("out.EBS"), BytesOf("keep me"));
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
    if (c.tag == nullptr || *c.tag == '\0') {
      EXPECT_EQ(platform::CallCount(Call::kDecrypt), 0)
          << "refused before any cipher call";
    }
#endif
  }
  std::filesystem::remove(Path("out.EBS"));
  int err = 0;
  EXPECT_FALSE(Open("sealed.EBS", "abx", err));
  EXPECT_FALSE(dir_.Exists("out.EBS"));

  // A file of several chunks has its tail checked before a byte is written:
  // a wrong tag, or a padding gone wrong in its last block, makes nothing,
  // no temporary either.
  Seal(PatternBytes(2 * kChunkBytes + 40, 3), "abc");
  EXPECT_FALSE(Open("sealed.EBS", "abd", err));
  EXPECT_EQ(err, 5);
  Bytes damaged = *dir_.Read("sealed.EBS");
  // The block before the last, where it turns the last pad byte into one
  // above 16, which every provider refuses.
  damaged[damaged.size() - kCipherBlock - 1] ^= 0x20;
  dir_.Write("sealed.EBS", damaged);
  EXPECT_FALSE(Open("sealed.EBS", "abc", err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"plain.EBS", "sealed.EBS"}));
}

// Containers made elsewhere, whatever they hold, open to their content over
// whatever the destination held, or in place; a container sealed without a
// tag opens with a null one as with an empty one.
TEST_F(DecryptTest, OpensCraftedContainersOverAnyDestinationAndInPlace) {
  const Bytes zeros = {0, 0, 'a', 0, 0xDD, 0, 0};
  struct Case {
    const char* name;
    Bytes container;
    const char* tag;
    Bytes content;
    const char* destination;  // "crafted.EBS": in place
    Bytes before;             // what the destination held
  };
  const Case cases[] = {
      {"zeros and the marker inside, a control byte in the tag",
       CraftContainer(2, kIv, Bytes{0, 0, 'a', 0, 0xDD, 0, 0, 't', 1}),
       "t\x01",
       zeros,
       "out.EBS",
       {}},
      {"over a longer destination", CraftContainer(4, kIv, BytesOf("made elsewhereTAG!")),
       "TAG!", BytesOf("made elsewhere"), "out.EBS", PatternBytes(5000)},
      {"an empty plaintext",
       CraftContainer(0, kIv, {}),
       "",
       {},
       "out.EBS",
       BytesOf("old content")},
      {"no tag, a null one given",
       CraftContainer(0, kIv, BytesOf("no tag here")),
       nullptr,
       BytesOf("no tag here"),
       "out.EBS",
       {}},
      {"in place",
       CraftContainer(1, kIv, BytesOf("in placet")),
       "t",
       BytesOf("in place"),
       "crafted.EBS",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("out.EBS", c.before);
    dir_.Write("crafted.EBS", c.container);
    int err = 9;
    EXPECT_TRUE(
        cng_77z(Path("crafted.EBS").c_str(), Path(c.destination).c_str(), c.tag, err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(dir_.Read(c.destination), c.content);
  }
}

// Files that are not containers: false with code 0 and no destination,
// whatever tag is given. (Broken containers go through every decrypting road
// in the hostile inputs' table.)
TEST_F(DecryptTest, FilesThatAreNoContainersAreRefusedWithCodeZero) {
  struct Case {
    const char* name;
    Bytes file;
    const char* tag;
  } const cases[] = {
      {"empty file", {}, ""},
      {"plain text", BytesOf("hello, world"), "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("bad.EBS", c.file);
    int err = 0;
    EXPECT_FALSE(Open("bad.EBS", c.tag, err));
    EXPECT_EQ(err, 0);
    EXPECT_FALSE(dir_.Exists("out.EBS"));
  }
}

}  // namespace
}  // namespace mirdcng
