// Whole-file buffers and their writes at the sizes where the way they work
// changes: the largest destination gathered into one write, and the smallest
// buffer mapped on its own. (Reads at those sizes: whole_file_test.cc.)
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/byte_buffer.h"
#include "fileops/destination.h"
#include "tests/support/temp_dir.h"

namespace mirdcng {
namespace {

using testing::Bytes;
using testing::PatternBytes;
using testing::TempDir;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;

TEST(WholeFileSizes, WritesEveryPieceWhateverTheTotal) {
  TempDir dir;
  for (const std::size_t body_size :
       {std::size_t{0}, std::size_t{1}, 64 * kKiB - 19, 64 * kKiB - 18, 64 * kKiB - 17,
        64 * kKiB, 3 * kMiB + 1}) {
    SCOPED_TRACE(std::to_string(body_size) + " bytes after the head");
    // What was there before is longer: it must not show through.
    dir.Write("out", PatternBytes(body_size + 100, 7));
    const Bytes head = {0xDD, 3};
    const Bytes iv = PatternBytes(16, 2);
    const Bytes body = PatternBytes(body_size, 3);
    const Target out{BeginNamed(dir.Path("out"))};
    ASSERT_TRUE(TargetSink(out).Deliver({head, iv, body}).done());
    Bytes expected = head;
    expected.insert(expected.end(), iv.begin(), iv.end());
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(dir.Read("out"), expected);
  }
}

TEST(WholeFileSizes, BufferKeepsItsBytesWhileGrowingIntoMappedMemory) {
  const Bytes content = PatternBytes(3 * kMiB + 11, 5);
  ByteBuffer buffer;
  // Small steps at first, from the C allocator, then past the mapped size.
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t step = at < 64 * kKiB ? 1000 : 700 * kKiB;
    const std::size_t end = std::min(content.size(), at + step);
    buffer.insert(buffer.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                  content.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), content);
  ByteBuffer moved = std::move(buffer);
  EXPECT_EQ(Bytes(moved.begin(), moved.end()), content);
}

}  // namespace
}  // namespace mirdcng
