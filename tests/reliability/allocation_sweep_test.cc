// Memory running out, at each allocation of the pipe library's pipes and
// chunks in turn (the library's whole-file buffers: the fault sweep). A clean
// run counts the allocations; each run with one of them failing must end in
// a null pipe or a whole one, with the caller's code, leave no file open, and
// throw nothing (an exception past noexcept ends the process). Under
// AddressSanitizer the run also shows that nothing leaks.
//
// And memory given back: no road leaves a file's plaintext in a block that
// the process may hand out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "fileops/call_frame.h"
#include "fileops/core.h"
#include "mirdcng/mirdcng.h"
#include "mirdutils/testing/fault_injection.h"
#include "platform/testing/fault_injection.h"
#include "tests/pipe/pipe_test_support.h"
#include "tools/library_calls/stream_sink.h"

namespace mirdcng::testing {
namespace {

static_assert(noexcept(cng_77x(nullptr, nullptr, nullptr, std::declval<int&>())));
static_assert(noexcept(cng_77z(nullptr, nullptr, nullptr, std::declval<int&>())));
static_assert(noexcept(create_cng77_pipe(nullptr, nullptr, false, std::declval<int&>())));
static_assert(noexcept(create_queue_zulpipe()) && noexcept(zulclose(nullptr)));
static_assert(noexcept(zulwrite(nullptr, nullptr, 0)) && noexcept(zulread(nullptr,
                                                                          nullptr, 0)));
static_assert(noexcept(create_binary_stream_zulpipe(nullptr, nullptr, false)));

// Disarm ends a run: returns how many allocations it made, and checks that
// the one chosen to fail (`nth`, 0 for none) was made.
int Disarm(int nth) {
  const int count = mirdutils::testing::AllocationCount();
  if (nth > 0) {
    EXPECT_TRUE(mirdutils::testing::AllocationFailed())
        << "the clean run made this allocation";
  }
  mirdutils::testing::FailAllocation(0);
  return count;
}

const Bytes kContent = Plaintext(3000, 41);
constexpr char kTag[] = "sweep";

int RunPipeCase(bool encrypted, int nth) {
  SCOPED_TRACE(std::string(encrypted ? "encrypted" : "plain") +
               " file, pipe library allocation " + std::to_string(nth) + " fails");
  TempDir dir;
  dir.Write("file.EBS", kContent);
  const std::string path =
      encrypted ? Seal(dir, "sealed.EBS", kContent, kTag) : dir.Path("file.EBS");
  const std::size_t descriptors = OpenDescriptors();
  Stream stream = OpenAsCaller(path, 7);

  int err = kCallersCode;
  platform::ClearFaults();
  mirdutils::testing::FailAllocation(nth);
  Pipe pipe(create_cng77_pipe(stream.get(), path.c_str(), false, err));
  const int count = Disarm(nth);

  EXPECT_EQ(err, kCallersCode);
  if (nth == 1) {
    EXPECT_EQ(pipe, nullptr) << "no pipe was made";
  } else if (pipe == nullptr) {
    ADD_FAILURE() << "no pipe";
  } else {
    // A refused adoption takes nothing: the plaintext is copied in instead,
    // and that copy finds memory again.
    EXPECT_EQ(ReadToEnd(pipe.get()), kContent);
  }
  pipe.reset();
  stream.reset();
  EXPECT_EQ(OpenDescriptors(), descriptors) << "no file left open";
  return count;
}

// The library's own buffers run out in the fault sweep (kAllocateBytes);
// here the pipe library's allocations, each failing in turn after a clean
// run counted them, and each failure followed by a clean run.
TEST(AllocationSweep, EveryAllocationOfThePipeLibraryFailsCleanly) {
  int total = 0;
  for (const bool encrypted : {true, false}) {
    const int allocations = RunPipeCase(encrypted, 0);
    EXPECT_GT(allocations, 0) << "create_cng77_pipe made no allocation";
    for (int nth = 1; nth <= allocations; ++nth) {
      RunPipeCase(encrypted, nth);
      RunPipeCase(encrypted, 0);
    }
    total += allocations;
  }
  std::cout << "[ SWEEP    ] " << total << " allocations failed in turn\n";
}

// Every block that held a file's plaintext is wiped as it is freed, on every
// road: the plaintext of a file read to be encrypted, decrypted, refused for
// its tag or found not to be a container at all. Each block the library
// frees without its wipe is searched for a phrase of the content.
TEST(FreedMemory, NoRoadLeavesThePlaintextInAnUnwipedBlock) {
  const Bytes secret = BytesOf("a phrase of the plaintext, to be found nowhere else");
  Bytes content = kContent;
  std::copy(secret.begin(), secret.end(), content.begin() + 1000);
  TempDir dir;
  dir.Write("plain.EBS", content);
  const std::string plain = dir.Path("plain.EBS");
  const std::string sealed = Seal(dir, "sealed.EBS", content, kTag);
  const std::string out = dir.Path("out.EBS");
  const auto in_place = [&](const std::string& from, auto call) {
    dir.Write("copy.EBS", *dir.Read(from.substr(dir.Path("").size())));
    int err = 0;
    static_cast<void>(
        call(dir.Path("copy.EBS").c_str(), dir.Path("copy.EBS").c_str(), kTag, err));
  };
  const auto pipe = [](const std::string& path) {
    Stream stream = OpenAsCaller(path);
    int err = kCallersCode;
    Pipe opened(create_cng77_pipe(stream.get(), path.c_str(), false, err));
    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(ReadToEnd(opened.get()).empty());
  };
  int err = 0;
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"cng_77x", [&] { EXPECT_TRUE(cng_77x(plain.c_str(), out.c_str(), kTag, err)); }},
      {"cng_77x in place", [&] { in_place(plain, cng_77x); }},
      {"cng_77z", [&] { EXPECT_TRUE(cng_77z(sealed.c_str(), out.c_str(), kTag, err)); }},
      {"cng_77z in place", [&] { in_place(sealed, cng_77z); }},
      {"cng_77z of a file that is no container",
       [&] { EXPECT_FALSE(cng_77z(plain.c_str(), out.c_str(), kTag, err)); }},
      {"cng_77z with a wrong tag",
       [&] { EXPECT_FALSE(cng_77z(sealed.c_str(), out.c_str(), "wrong", err)); }},
      {"decryption to a stream",
       [&] {
         Stream stream(std::tmpfile());
         StreamSink sink(stream.get());
         CNGManager engine(kTag);
         EXPECT_TRUE(DecryptTo(engine, {}, platform::OpenForReading(sealed.c_str()),
                               Target{{}, &sink})
                         .done());
       }},
      {"create_cng77_pipe of the container", [&] { pipe(sealed); }},
      {"create_cng77_pipe of the plain file", [&] { pipe(plain); }},
  };
  for (const auto& [name, road] : roads) {
    SCOPED_TRACE(name);
    platform::WatchFreedMemory(secret);
    road();
    EXPECT_EQ(platform::UnwipedFreesHolding(), 0)
        << "blocks freed unwiped with the plaintext in them";
    platform::WatchFreedMemory({});
  }
}

}  // namespace
}  // namespace mirdcng::testing
