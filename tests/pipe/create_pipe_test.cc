// create_cng77_pipe on the files a host meets: encrypted ones, plain ones,
// ones that only look encrypted, and null arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "engine/container_format.h"
#include "mirdcng/mirdcng.h"
#include "mirdcng/result_codes.h"
#include "platform/testing/fault_injection.h"
#include "tests/pipe/pipe_test_support.h"
#include "tests/support/reference_cipher.h"

namespace mirdcng::testing {
namespace {

using platform::Call;
using platform::CallCount;

// A fixed IV, built from pattern seed 77, for the containers crafted by hand here.
const Bytes kIv = PatternBytes(kIvLength, 77);

TEST(CreatePipeTest, EncryptedFilesOpenAsTheirPlaintextWhateverTheTagAndFlag) {
  struct Case {
    const char* label;
    Bytes plaintext;
    std::string tag;
  };
  const Case cases[] = {
      {"five bytes, three-byte tag", BytesOf("hello"), "abc"},
      {"five bytes, no tag", BytesOf("hello"), ""},
      {"200-byte tag", Plaintext(1000, 3), std::string(200, 't')},
      {"one byte, 255-byte tag", BytesOf("x"), std::string(255, 'm')},
      {"two whole blocks, padded by a third", Plaintext(32, 5), ""},
      {"300 KiB", Plaintext(300 << 10, 6), "tag"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Every case seals its plaintext into the same file name, replacing the previous case's file.
    const std::string path = Seal(dir, "sealed.EBS", c.plaintext, c.tag);
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (flag ? ", flag true" : ", flag false"));
      // The caller has read into its stream; a decrypted file leaves it be.
      Stream stream = OpenAsCaller(path, 3);
      ASSERT_NE(stream, nullptr);
      // kCallersCode is a value the call must leave in err whenever it succeeds.
      int err = kCallersCode;
      Pipe pipe(create_cng77_pipe(stream.get(), path.c_str(), flag, err));
      ASSERT_NE(pipe, nullptr);
      EXPECT_TRUE(IsQueuePipe(pipe.get()));
      EXPECT_EQ(ReadToEnd(pipe.get()), c.plaintext);
      EXPECT_EQ(err, kCallersCode);
      // The pipe is closed before ftell, so the check also shows that closing a decrypted file's
      // pipe leaves the caller's stream open and unmoved.
      pipe.reset();
      EXPECT_EQ(std::ftell(stream.get()), 3)
          << "the stream is still the caller's, unmoved";
    }
  }
}

// Plain files; broken containers are served raw too (the hostile inputs'
// table), but only plain ones leave the cipher untouched.
TEST(CreatePipeTest, FilesThatAreNotDecryptedAreServedRawFromTheirFirstByte) {
  struct Case {
    const char* label;
    Bytes content;
  };
  const Case cases[] = {
      {"text", BytesOf("Hello,\r\nworld\n")},
      {"empty", {}},
      {"binary", Plaintext(70000, 8)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir.Write("file.EBS", c.content);
    const std::string path = dir.Path("file.EBS");
    // The stream is advanced by up to 2 bytes, or 0 for the empty file. The full content read back
    // then shows that the pipe rewound it.
    Stream stream = OpenAsCaller(path, std::min<std::size_t>(c.content.size(), 2));
    ASSERT_NE(stream, nullptr);
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
    // Clears the call counters so CallCount sees only this create_cng77_pipe.
    platform::ClearFaults();
#endif
    int err = kCallersCode;
    Pipe pipe(create_cng77_pipe(stream.get(), path.c_str(), false, err));
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(IsQueuePipe(pipe.get()));
    EXPECT_EQ(ReadToEnd(pipe.get()), c.content);
    EXPECT_EQ(err, kCallersCode);
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
    EXPECT_EQ(CallCount(Call::kGetProperty), 1) << "only the engine's construction";
    EXPECT_EQ(CallCount(Call::kDecrypt), 0);
#endif
  }
}

TEST(CreatePipeTest, AFileThatDecryptsToNothingGivesCode3AndNoPipe) {
  TempDir dir;
  // A container crafted with no tag and no content, which should come to 34 bytes.
  const Bytes no_tag = CraftContainer(0, kIv, {});
  ASSERT_EQ(no_tag.size(), 34u);
  dir.Write("empty.EBS", no_tag);
  struct Case {
    const char* label;
    std::string path;
  };
  const Case cases[] = {
      {"empty plaintext, no tag", dir.Path("empty.EBS")},
      {"empty plaintext, a tag", Seal(dir, "tagged.EBS", {}, "tag")},
      {"empty plaintext, a 255-byte tag",
       Seal(dir, "long.EBS", {}, std::string(255, 'q'))},
  };
  for (const Case& c : cases) {
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (flag ? ", flag true" : ", flag false"));
      Stream stream = OpenAsCaller(c.path, 1);
      ASSERT_NE(stream, nullptr);
      int err = kCallersCode;
      // Each of these containers yields no pipe, with the empty-plaintext code in err, and the
      // stream stays where the caller left it.
      EXPECT_EQ(create_cng77_pipe(stream.get(), c.path.c_str(), flag, err), nullptr);
      EXPECT_EQ(err, kResultEmptyPlaintext);
      EXPECT_EQ(std::ftell(stream.get()), 1)
          << "the stream is still the caller's, unmoved";
    }
  }
}

// (A name that cannot be opened: the hostile inputs' RealIoFaults.)
TEST(CreatePipeTest, TheNamedFileDecidesAndTheStreamIsServedOnlyRaw) {
  TempDir dir;
  const Bytes secret = Plaintext(100, 11);
  const std::string sealed = Seal(dir, "sealed.EBS", secret, "abc");
  dir.Write("first.txt", "the named file");
  dir.Write("second.txt", "the stream's own file");

  {
    SCOPED_TRACE("an encrypted name, another file's stream: decrypted, stream untouched");
    Stream stream = OpenAsCaller(dir.Path("second.txt"), 2);
    int err = kCallersCode;
    // The name points to the sealed file while the stream belongs to second.txt. The plaintext
    // comes from the named file, and the stream stays at 2.
    Pipe pipe(create_cng77_pipe(stream.get(), sealed.c_str(), false, err));
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(ReadToEnd(pipe.get()), secret);
    EXPECT_EQ(std::ftell(stream.get()), 2);
  }
  {
    SCOPED_TRACE("a plain name, another file's stream: the stream, from its start");
    Stream stream = OpenAsCaller(dir.Path("second.txt"), 2);
    int err = kCallersCode;
    // A plain name makes the stream itself be served, rewound, so the bytes are second.txt's and
    // not first.txt's.
    Pipe pipe(create_cng77_pipe(stream.get(), dir.Path("first.txt").c_str(), false, err));
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(ReadToEnd(pipe.get()), BytesOf("the stream's own file"));
  }
}

TEST(CreatePipeTest, NullArgumentsAreRefusedWithCode2BeforeAnythingIsBuilt) {
  TempDir dir;
  const std::string sealed = Seal(dir, "sealed.EBS", BytesOf("hello"), "");
  // The stream is used only by the null-name case. Its position is checked once, after every case
  // has run.
  Stream stream = OpenAsCaller(sealed, 4);
  struct Case {
    const char* label;
    std::FILE* stream;
    const char* name;
  };
  const Case cases[] = {
      {"null stream", nullptr, sealed.c_str()},
      {"null stream, missing name", nullptr, "no/such/file"},
      {"null stream and name", nullptr, nullptr},
      {"null name", stream.get(), nullptr},
  };
  for (const Case& c : cases) {
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (flag ? ", flag true" : ", flag false"));
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
      platform::ClearFaults();
#endif
      int err = kCallersCode;
      EXPECT_EQ(create_cng77_pipe(c.stream, c.name, flag, err), nullptr);
      EXPECT_EQ(err, kResultNullArgument);
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
      // No algorithm provider was opened, so the refusal came before the engine was built.
      EXPECT_EQ(CallCount(Call::kOpenAlgorithmProvider), 0) << "no engine was built";
#endif
    }
  }
  EXPECT_EQ(std::ftell(stream.get()), 4) << "the stream is still the caller's, unmoved";
}

}  // namespace
}  // namespace mirdcng::testing
