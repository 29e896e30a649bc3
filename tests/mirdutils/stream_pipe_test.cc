/*
 * Checks the binary stream pipe over a caller's FILE stream. It reads from wherever the stream
 * stands, with bytes a text mode would alter passed through unchanged. It refuses every write, and
 * gives no pipe for a null stream. It closes the stream only when told it owns it, and it reports
 * a stream opened only for writing as a read error. File is the owning stream wrapper, and Pipe
 * and ReadToEnd come from the shared pipe helpers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mirdutils/mirdutils.h"
#include "tests/support/pipes.h"

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace {

using File = mirdcng::testing::Stream;
using mirdcng::testing::Bytes;
using mirdcng::testing::Pipe;
using mirdcng::testing::ReadToEnd;

// Bytes a text-mode stream would change, and a NUL.
const Bytes kContent = {'a', '\r', '\n', 0x00, 0x1A, 0xFF, '\n', 'z', 0xDD, '\r'};

// Rewinds after writing so a pipe made over the stream starts at byte 0. The fwrite result is not
// checked here; the content comparisons in each test catch a short write.
File TempFileWith(const Bytes& content) {
  File file(std::tmpfile());
  if (file) {
    std::fwrite(content.data(), 1, content.size(), file.get());
    std::rewind(file.get());
  }
  return file;
}

TEST(StreamPipeTest, ReadsTheStreamUnchangedFromWhereItStands) {
  // A start of 10 is kContent's whole size, so that case expects an empty read and then the end.
  for (const long start : {0L, 3L, 10L}) {
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{4}, std::size_t{1} << 16}) {
      SCOPED_TRACE("from " + std::to_string(start) + ", step " + std::to_string(step));
      File file = TempFileWith(kContent);
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fseek(file.get(), start, SEEK_SET), 0);
      Pipe pipe(create_binary_stream_zulpipe(file.get(), "content.bin", false));
      ASSERT_NE(pipe, nullptr);
      EXPECT_EQ(ReadToEnd(pipe.get(), step),
                Bytes(kContent.begin() + start, kContent.end()));
      std::uint8_t byte = 0;
      EXPECT_EQ(zulread(pipe.get(), &byte, 1), 0) << "the end stays the end";
    }
  }
}

TEST(StreamPipeTest, CannotBeWrittenAndNeedsNoName) {
  File file = TempFileWith(kContent);
  ASSERT_NE(file, nullptr);
  Pipe pipe(create_binary_stream_zulpipe(file.get(), nullptr, false));
  ASSERT_NE(pipe, nullptr);
  EXPECT_LT(zulwrite(pipe.get(), kContent.data(), 3), 0);
  // Even a zero-length write is refused, unlike the queue pipe, which accepts it with 0.
  EXPECT_LT(zulwrite(pipe.get(), nullptr, 0), 0) << "not even nothing";
  EXPECT_EQ(ReadToEnd(pipe.get(), 64), kContent);
}

TEST(StreamPipeTest, NullStreamGivesNoPipe) {
  EXPECT_EQ(create_binary_stream_zulpipe(nullptr, "x", false), nullptr);
  EXPECT_EQ(create_binary_stream_zulpipe(nullptr, "x", true), nullptr);
}

#if !defined(_WIN32)
TEST(StreamPipeTest, ClosesTheStreamOnlyWhenItOwnsIt) {
  for (const bool owns_stream : {false, true}) {
    SCOPED_TRACE(owns_stream ? "owns the stream" : "borrows the stream");
    File file = TempFileWith(kContent);
    ASSERT_NE(file, nullptr);
    const int descriptor = fileno(file.get());
    zulpipe* pipe = create_binary_stream_zulpipe(file.get(), "content.bin", owns_stream);
    ASSERT_NE(pipe, nullptr);
    std::uint8_t byte = 0;
    ASSERT_EQ(zulread(pipe, &byte, 1), 1);
    zulclose(pipe);
    if (owns_stream) {
      // The wrapper gives up the stream so it is not closed a second time. The fcntl failing with
      // EBADF shows that the pipe's close also closed the descriptor.
      static_cast<void>(file.release());  // closed by the pipe
      errno = 0;
      EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
      EXPECT_EQ(errno, EBADF);
    } else {
      EXPECT_NE(fcntl(descriptor, F_GETFD), -1);
      // The pipe read one byte, so a borrowed stream's next byte is kContent[1].
      EXPECT_EQ(std::fgetc(file.get()), kContent[1])
          << "still the caller's, where it was";
    }
  }
}

TEST(StreamPipeTest, AStreamThatCannotBeReadIsAnError) {
  // /dev/null is opened for writing only, so any read through the pipe must come back negative.
  File file(std::fopen("/dev/null", "w"));
  ASSERT_NE(file, nullptr);
  Pipe pipe(create_binary_stream_zulpipe(file.get(), "/dev/null", false));
  ASSERT_NE(pipe, nullptr);
  std::uint8_t buffer[4];
  EXPECT_LT(zulread(pipe.get(), buffer, 4), 0);
}
#endif

}  // namespace
