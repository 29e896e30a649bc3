// The edge of the 32-bit size limit: a source one byte short of the first
// size refused (hostile_inputs_test.cc) gives a container just below 2^31
// bytes, which cng_77z and the pipe read back whole.
//
// And each call holds its file once: a file of 1.5 GiB round-trips, through
// every road, in a process that may map no more than 2 GiB in all.
//
// The sources are sparse files of zeros. The round trips move 2 GiB and
// 1.5 GiB through every road and write 7 GiB: they run when
// MIRDCNG_LARGE_TESTS is set, in an optimised build without a sanitizer
// (unoptimised, or under Wine, they take minutes).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/container_format.h"
#include "mirdcng/mirdcng.h"
#include "tests/pipe/pipe_test_support.h"
#include "tests/support/temp_dir.h"

#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || \
    defined(__SANITIZE_THREAD__)
#define MIRDCNG_SLOW_BUILD 1
#endif

namespace mirdcng::testing {
namespace {

namespace fs = std::filesystem;

// ServedZeros reads the pipe of `path` to its end and returns how many bytes
// it served, all of them zeros; -1 when it was no queue pipe, or served
// anything else.
[[maybe_unused]] std::intmax_t ServedZeros(const std::string& path) {
  Stream stream = OpenAsCaller(path);
  int err = kCallersCode;
  Pipe pipe(create_cng77_pipe(stream.get(), path.c_str(), false, err));
  if (pipe == nullptr || !IsQueuePipe(pipe.get())) {
    return -1;
  }
  const Bytes zeros(std::size_t{1} << 20);
  Bytes block(zeros.size());
  std::intmax_t served = 0;
  for (long long got; (got = zulread(pipe.get(), block.data(), 1 << 20)) > 0;
       served += got) {
    if (std::memcmp(block.data(), zeros.data(), static_cast<std::size_t>(got)) != 0) {
      return -1;
    }
  }
  return served;
}

TEST(SizeEdge, TheLargestAcceptedSourceRoundTrips) {
#if defined(MIRDCNG_SLOW_BUILD)
  GTEST_SKIP() << "the 2 GiB round trip runs in optimised builds without a sanitizer";
#else
  if (std::getenv("MIRDCNG_LARGE_TESTS") == nullptr) {
    GTEST_SKIP() << "set MIRDCNG_LARGE_TESTS=1 for the 2 GiB round trip";
  }
  TempDir dir;
  const std::string sealed = dir.Path("sealed.EBS");
  int err = -1;
  const std::uintmax_t last = kMaxSealedBytes - 1;
  dir.Write("last.EBS", "");
  fs::resize_file(dir.Path("last.EBS"), last);
  ASSERT_TRUE(cng_77x(dir.Path("last.EBS").c_str(), sealed.c_str(), "", err));
  fs::remove(dir.Path("last.EBS"));
  EXPECT_EQ(fs::file_size(sealed), EncryptedFileSize(last));
  EXPECT_LT(fs::file_size(sealed), kMaxContentBytes);
  EXPECT_EQ(ServedZeros(sealed), static_cast<std::intmax_t>(last));
  ASSERT_TRUE(cng_77z(sealed.c_str(), sealed.c_str(), "", err));
  EXPECT_EQ(fs::file_size(sealed), last);
#endif
}

TEST(SizeEdge, AFileOf1Point5GiBRoundTripsIn2GiBOfAddressSpace) {
#if defined(MIRDCNG_SLOW_BUILD)
  GTEST_SKIP() << "the 1.5 GiB round trip runs in optimised builds without a sanitizer";
#else
  if (std::getenv("MIRDCNG_LARGE_TESTS") == nullptr) {
    GTEST_SKIP() << "set MIRDCNG_LARGE_TESTS=1 for the 1.5 GiB round trip";
  }
  constexpr std::uintmax_t kSize = std::uintmax_t{3} << 29;
  TempDir dir;
  dir.Write("plain.EBS", "");
  fs::resize_file(dir.Path("plain.EBS"), kSize);
  const std::string plain = dir.Path("plain.EBS");
  const std::string sealed = dir.Path("sealed.EBS");
  const std::string back = dir.Path("back.EBS");
  // The child's exit status names the step that failed.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    int err = 0;
    _exit(setrlimit(RLIMIT_AS, &limit) != 0                          ? 1
          : !cng_77x(plain.c_str(), sealed.c_str(), "tag", err)      ? 2
          : ServedZeros(sealed) != static_cast<std::intmax_t>(kSize) ? 3
          : !cng_77z(sealed.c_str(), back.c_str(), "tag", err)       ? 4
                                                                     : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "1: no limit set, 2: not encrypted, 3: not served, 4: not decrypted";
  EXPECT_EQ(fs::file_size(sealed), EncryptedFileSize(kSize + 3));
  EXPECT_EQ(fs::file_size(back), kSize);
#endif
}

}  // namespace
}  // namespace mirdcng::testing
