/*
 * Checks the queue pipe of the mirdutils library. Bytes written with zulwrite come back through
 * zulread in the order written, whatever the write and read sizes. A read takes what is there and
 * then gives 0, and the pipe can be written again after that. Calls with null or negative
 * arguments are refused and leave the held bytes as they were. A block handed over through the
 * adoption entry point is read in its place among the writes. Under fault injection, a write that
 * finds no memory fails the pipe for good, while an adoption that finds none leaves it working.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mirdutils/mirdutils.h"
#include "mirdutils/testing/fault_injection.h"
#include "pipe/stream_factory.h"
#include "platform/memory/blocks.h"
#include "tests/support/pipes.h"

namespace {

using mirdcng::testing::Bytes;
using mirdcng::testing::Pipe;
using mirdcng::testing::ReadToEnd;

// Shorthand for the shared pattern generator with an explicit seed; the tests give each piece its
// own seed.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  return mirdcng::testing::PatternBytes(size, seed);
}

// Returns zulwrite's own answer: the byte count taken, or a negative value when refused.
long long Write(zulpipe* pipe, const Bytes& bytes) {
  return zulwrite(pipe, bytes.data(), static_cast<long long>(bytes.size()));
}

TEST(QueuePipeTest, BytesComeBackInTheOrderWrittenWhateverTheReadSize) {
  // Sizes around the pipe's chunk size, an empty write among them.
  const std::size_t write_sizes[] = {1, 0, 100, 65535, 2, 65536, 70000, 3, 200000};
  // The expected output: every piece joined in write order, including the empty one.
  Bytes written;
  std::vector<Bytes> pieces;
  std::uint32_t seed = 1;
  for (const std::size_t size : write_sizes) {
    pieces.push_back(Pattern(size, seed++));
    written.insert(written.end(), pieces.back().begin(), pieces.back().end());
  }
  // The read steps run from single bytes, through an odd 7, to 1 MiB. The 1 MiB step is larger
  // than any single write (the largest is 200000), so one read spans several writes.
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                 std::size_t{65536}, std::size_t{1} << 20}) {
    SCOPED_TRACE("read step " + std::to_string(step));
    // A fresh pipe for each step, because ReadToEnd drains it.
    Pipe pipe(create_queue_zulpipe());
    ASSERT_NE(pipe, nullptr);
    for (const Bytes& piece : pieces) {
      ASSERT_EQ(Write(pipe.get(), piece), static_cast<long long>(piece.size()));
    }
    EXPECT_EQ(ReadToEnd(pipe.get(), step), written);
  }
}

TEST(QueuePipeTest, ReadsTakeWhatIsThereThenEndUntilWrittenAgain) {
  Pipe pipe(create_queue_zulpipe());
  ASSERT_NE(pipe, nullptr);
  std::uint8_t buffer[100] = {};

  EXPECT_EQ(zulread(pipe.get(), buffer, 100), 0) << "a new pipe is empty";
  const Bytes first = Pattern(10, 1);
  ASSERT_EQ(Write(pipe.get(), first), 10);
  // A read shorter than what is held takes only its 4 bytes and leaves the other 6 in place.
  EXPECT_EQ(zulread(pipe.get(), buffer, 4), 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(first.begin(), first.begin() + 4));
  EXPECT_EQ(zulread(pipe.get(), buffer, 0), 0) << "a read of nothing moves nothing";
  EXPECT_EQ(zulread(pipe.get(), buffer, 100), 6) << "a partial read";
  EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(first.begin() + 4, first.end()));
  EXPECT_EQ(zulread(pipe.get(), buffer, 100), 0);
  EXPECT_EQ(zulread(pipe.get(), buffer, 100), 0) << "the end stays the end";

  // Written again after its end, then closed while still holding bytes.
  const Bytes second = Pattern(3, 2);
  ASSERT_EQ(Write(pipe.get(), second), 3);
  ASSERT_EQ(Write(pipe.get(), Pattern(5000, 3)), 5000);
  // Only the 3 bytes of the second write are read back; the 5000 after them are still held when
  // the pipe is closed.
  EXPECT_EQ(zulread(pipe.get(), buffer, 3), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), second);
}

TEST(QueuePipeTest, WritesAndReadsInterleaveWithoutLosingOrder) {
  Pipe pipe(create_queue_zulpipe());
  ASSERT_NE(pipe, nullptr);
  Bytes written;
  Bytes read;
  Bytes buffer(50000);
  // Write sizes are 1 + (round*3001 mod 90000), for example 1, 3002, 6003, and 31 at round 30.
  // Read requests are 1 + (round*977 mod 50000), at most 38104 at round 39, so they always fit the
  // 50000-byte buffer. Writes mostly outpace reads, so bytes pile up across rounds.
  for (std::uint32_t round = 0; round < 40; ++round) {
    const Bytes piece = Pattern(1 + round * 3001 % 90000, round);
    ASSERT_EQ(Write(pipe.get(), piece), static_cast<long long>(piece.size()));
    written.insert(written.end(), piece.begin(), piece.end());
    const long long got = zulread(pipe.get(), buffer.data(),
                                  static_cast<long long>(1 + round * 977 % 50000));
    ASSERT_GE(got, 0);
    read.insert(read.end(), buffer.begin(), buffer.begin() + got);
  }
  // Whatever the rounds left unread is drained here, so read must then equal written exactly.
  const Bytes rest = ReadToEnd(pipe.get(), 12345);
  read.insert(read.end(), rest.begin(), rest.end());
  EXPECT_EQ(read, written);
}

TEST(QueuePipeTest, OneLargeWriteIsTakenWholeAndReadBackInPieces) {
  const Bytes large = Pattern(std::size_t{40} << 20, 9);
  Pipe pipe(create_queue_zulpipe());
  ASSERT_NE(pipe, nullptr);
  // The 5-byte chunk goes in first, so the 40 MiB write lands behind an existing chunk rather than
  // into an empty pipe.
  ASSERT_EQ(Write(pipe.get(), Pattern(5, 8)), 5) << "a small chunk before it";
  ASSERT_EQ(Write(pipe.get(), large), static_cast<long long>(large.size()));
  std::uint8_t head[5];
  // Taking the 5 head bytes first makes ReadToEnd start at the large write's first byte. Its step
  // of 1 MiB + 13 lines up with no power-of-two boundary.
  ASSERT_EQ(zulread(pipe.get(), head, 5), 5);
  EXPECT_EQ(ReadToEnd(pipe.get(), (std::size_t{1} << 20) + 13), large);
}

TEST(QueuePipeTest, RefusedCallsChangeNothing) {
  Pipe pipe(create_queue_zulpipe());
  ASSERT_NE(pipe, nullptr);
  const Bytes kept = Pattern(20, 4);
  ASSERT_EQ(Write(pipe.get(), kept), 20);
  std::uint8_t buffer[8] = {};

  EXPECT_LT(zulwrite(nullptr, kept.data(), 1), 0);
  EXPECT_LT(zulwrite(pipe.get(), nullptr, 1), 0);
  EXPECT_LT(zulwrite(pipe.get(), kept.data(), -1), 0);
  // A zero-length write with null data is accepted with 0, unlike the null-data write of one byte
  // just above.
  EXPECT_EQ(zulwrite(pipe.get(), nullptr, 0), 0);
  EXPECT_LT(zulread(nullptr, buffer, 1), 0);
  EXPECT_LT(zulread(pipe.get(), nullptr, 1), 0);
  EXPECT_LT(zulread(pipe.get(), buffer, -8), 0);
  EXPECT_EQ(zulread(pipe.get(), nullptr, 0), 0);
  // Closing a null pipe must simply return.
  zulclose(nullptr);

  // After all the refusals, the 20 bytes written first are still there, whole and in order.
  EXPECT_EQ(ReadToEnd(pipe.get(), 64), kept);
}

// The adoption entry point, as libmirdcng finds it. A block it refuses is
// still the caller's, and is freed here: under AddressSanitizer a block freed
// twice, or by no one, fails the run.
void Release(void* block) { mirdcng::blocks::Free(block, mirdcng::blocks::Wipe::kYes); }

// Copies bytes into a fresh block and offers it through the adoption entry point with Release as
// its release function. If the adoption takes it, the pipe owns the block and frees it through
// Release. If it refuses with a negative result, the block is freed here. The 16 spare bytes
// mirror a decrypted block's room; an empty input still gets a 16-byte block, and the memcpy is
// skipped for it.
long long Adopt(zulpipe* pipe, const Bytes& bytes) {
  // The entry point can be null, for a pipe library that does not export it; that case is reported
  // as a test failure.
  const ZulwriteAdopt adopt = mirdcng::Mirdutils().adopt;
  // Room to spare, as a decrypted block has after its content.
  void* block = mirdcng::blocks::Allocate(bytes.size() + 16);
  if (adopt == nullptr || block == nullptr) {
    ADD_FAILURE() << "no adoption entry point, or no block";
    mirdcng::blocks::Free(block, mirdcng::blocks::Wipe::kNo);
    return -2;
  }
  if (!bytes.empty()) {
    std::memcpy(block, bytes.data(), bytes.size());
  }
  const long long taken =
      adopt(pipe, block, static_cast<long long>(bytes.size()), Release);
  if (taken < 0) {
    mirdcng::blocks::Free(block, mirdcng::blocks::Wipe::kYes);
  }
  return taken;
}

// An adopted block is read in its place among the writes, and only as far as
// its size says; a block that is refused stays the caller's.
TEST(QueuePipeTest, AnAdoptedBlockIsReadInItsPlaceAndARefusedOneStaysTheCallers) {
  Pipe pipe(create_queue_zulpipe());
  ASSERT_NE(pipe, nullptr);
  const Bytes before = Pattern(100, 1);
  const Bytes adopted = Pattern((std::size_t{3} << 20) + 5, 2);
  const Bytes after = Pattern(70, 3);
  ASSERT_EQ(Write(pipe.get(), before), 100);
  // A 3 MiB + 5 block is adopted whole, and its full size is returned.
  ASSERT_EQ(Adopt(pipe.get(), adopted), static_cast<long long>(adopted.size()));
  // An empty block is taken with result 0 and adds nothing to what is read.
  EXPECT_EQ(Adopt(pipe.get(), Bytes()), 0);
  ASSERT_EQ(Write(pipe.get(), after), 70);

  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  // A stream pipe over a temporary file, owning the stream, used only to show that the adoption
  // refuses stream pipes.
  Pipe stream_pipe(create_binary_stream_zulpipe(stream, nullptr, true));
  EXPECT_LT(Adopt(nullptr, Pattern(5, 4)), 0);
  EXPECT_LT(Adopt(stream_pipe.get(), Pattern(5, 4)), 0) << "a stream pipe takes nothing";
  const ZulwriteAdopt adopt = mirdcng::Mirdutils().adopt;
  // These calls go straight to the entry point, so a refusal can be checked without Adopt's own
  // freeing.
  EXPECT_LT(adopt(pipe.get(), nullptr, 5, Release), 0);
  // Neither call below takes this block, so it is freed once, here, without wiping.
  void* refused = mirdcng::blocks::Allocate(5);
  EXPECT_LT(adopt(pipe.get(), refused, -5, Release), 0);
  EXPECT_LT(adopt(pipe.get(), refused, 5, nullptr), 0) << "no release, no taking";
  mirdcng::blocks::Free(refused, mirdcng::blocks::Wipe::kNo);

  Bytes expected = before;
  expected.insert(expected.end(), adopted.begin(), adopted.end());
  expected.insert(expected.end(), after.begin(), after.end());
  // Expected order: the 100 bytes before, the adopted block, then the 70 bytes after, read in 64
  // KiB steps.
  EXPECT_EQ(ReadToEnd(pipe.get(), 65536), expected);
}

#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
// A reader that never saw the failed write's result must not take the bytes
// written before it for the whole content. An adoption that finds no memory
// for its record takes nothing and loses nothing: the pipe goes on.
TEST(QueuePipeTest, AWriteThatFindsNoMemoryFailsThePipeForGood) {
  struct Case {
    const char* label;
    long long (*write)(zulpipe*, const Bytes&);
    bool fails_the_pipe;
  };
  // Only the zulwrite case is expected to fail the pipe; the adoption case is expected to leave it
  // usable.
  const Case cases[] = {{"zulwrite, which needs a new chunk", Write, true},
                        {"an adoption, which needs the chunk's record", Adopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Pipe pipe(create_queue_zulpipe());
    ASSERT_NE(pipe, nullptr);
    ASSERT_EQ(Write(pipe.get(), Pattern(10, 1)), 10);
    // The injected allocation failure is armed just around the one call under test and cleared
    // after it, so later calls allocate normally.
    mirdutils::testing::FailAllocation(1);
    EXPECT_LT(c.write(pipe.get(), Pattern(std::size_t{1} << 16, 2)), 0);
    // Confirms the negative result came from the injected allocation failure and not from some
    // other refusal.
    EXPECT_TRUE(mirdutils::testing::AllocationFailed());
    mirdutils::testing::FailAllocation(0);
    if (c.fails_the_pipe) {
      std::uint8_t buffer[16];
      // Once failed, the pipe refuses reads and writes alike, even of the 10 bytes it held before
      // the failure.
      EXPECT_LT(zulread(pipe.get(), buffer, 16), 0);
      EXPECT_LT(c.write(pipe.get(), Pattern(1, 3)), 0);
      EXPECT_LT(zulread(pipe.get(), buffer, 16), 0);
    } else {
      // After the failed adoption, the pipe still accepts writes. It reads back the first 10 bytes
      // and the new byte, and none of the 64 KiB block it refused.
      EXPECT_EQ(c.write(pipe.get(), Pattern(1, 3)), 1);
      Bytes expected = Pattern(10, 1);
      expected.push_back(Pattern(1, 3)[0]);
      EXPECT_EQ(ReadToEnd(pipe.get(), 64), expected);
    }
  }
}
#endif

}  // namespace
