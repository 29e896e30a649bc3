// Hostile files and names, and file systems that really fail: each must end
// in a clear refusal with a code from the table, or a faithful round trip,
// and never lose or change what the caller had.
//
// Every case that is tried is counted, and the count is printed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/cng_manager.h"
#include "engine/container_format.h"
#include "mirdcng/mirdcng.h"
#include "platform/testing/fault_injection.h"
#include "tests/pipe/pipe_test_support.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"
#include "tools/library_calls/library.h"

namespace mirdcng::testing {
namespace {

using platform::Call;

std::atomic<int> inputs_tried{0};

// Prints the figure docs/reliability.md quotes once every test has run.
class InputCount : public ::testing::Environment {
 public:
  void TearDown() override {
    std::cout << "[ HOSTILE  ] " << inputs_tried << " hostile inputs tried\n";
  }
};
[[maybe_unused]] const auto* const kInputCount =
    ::testing::AddGlobalTestEnvironment(new InputCount);

const Bytes kIv = PatternBytes(16, 9);

Bytes Sealed(const Bytes& content, const std::string& tag) {
  Bytes all = content;
  all.insert(all.end(), tag.begin(), tag.end());
  return CraftContainer(static_cast<std::uint8_t>(tag.size()), kIv, all);
}

// What a pipe opened on `path` serves, with the road it took.
struct Served {
  bool decrypted = false;
  Bytes content;
  int err = kCallersCode;
};

// The caller has read part of its stream, which the raw road rewinds.
Served OpenPipe(const std::string& stream_path, const std::string& name) {
  Served served;
  Stream stream = OpenAsCaller(
      stream_path, std::min<std::uintmax_t>(3, std::filesystem::file_size(stream_path)));
  EXPECT_NE(stream, nullptr);
  Pipe pipe(create_cng77_pipe(stream.get(), name.c_str(), false, served.err));
  EXPECT_NE(pipe, nullptr);
  if (pipe) {
    served.decrypted = IsQueuePipe(pipe.get());
    served.content = ReadToEnd(pipe.get());
  }
  return served;
}

// A broken container (tests/vectors/broken/containers.txt) and what it is.
struct Broken {
  std::string name;
  bool whole = false;  // the whole layout, which does not decrypt
  std::string wrong;
  Bytes bytes;
};

std::vector<Broken> BrokenContainers() {
  const std::string folder = std::string(MIRDCNG_TEST_DATA_DIR) + "/vectors/broken/";
  std::ifstream list(folder + "containers.txt");
  std::vector<Broken> found;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::size_t name_end = line.find(' ');
    const std::size_t kind_end = line.find(' ', name_end + 1);
    Broken broken{line.substr(0, name_end),
                  line.substr(name_end + 1, kind_end - name_end - 1) == "whole",
                  line.substr(kind_end + 1),
                  {}};
    const Stream file(std::fopen((folder + broken.name).c_str(), "rb"));
    broken.bytes.resize(file ? 4096 : 0);
    broken.bytes.resize(file ? std::fread(broken.bytes.data(), 1, 4096, file.get()) : 0);
    found.push_back(std::move(broken));
  }
  return found;
}

// Every broken container through every road that decrypts: the file export
// (with a tag as long as the one it claims, so that it is not refused before
// the cipher for its length alone), which makes no file; the engine's
// decryption into the caller's buffer, which leaves it as it was; the pipe,
// which serves it raw from its first byte whatever the caller read; and the
// command's calls: one classification, no verification, and served as it is
// unless it has the whole layout. None of them changes the file.
TEST(HostileInputs, BrokenContainersAreRefusedOnEveryDecryptingRoad) {
  const std::vector<Broken> containers = BrokenContainers();
  ASSERT_EQ(containers.size(), 8u) << "tests/vectors/broken/containers.txt";
  TempDir dir;
  for (const Broken& c : containers) {
    SCOPED_TRACE(c.name + ": " + c.wrong);
    ++inputs_tried;
    ASSERT_FALSE(c.bytes.empty());
    dir.Write("bad.EBS", c.bytes);
    const std::string path = dir.Path("bad.EBS");
    const std::string out = dir.Path("out.EBS");
    const std::string tag(c.bytes.size() > 1 ? c.bytes[1] : 0, 'x');
    int err = kCallersCode;
    EXPECT_FALSE(cng_77z(path.c_str(), out.c_str(), tag.c_str(), err));
    EXPECT_EQ(err, 0);
    // With no tag, a whole header that claims a tag is refused for that alone.
    EXPECT_FALSE(cng_77z(path.c_str(), out.c_str(), "", err));
    EXPECT_EQ(err, tag.empty() || c.bytes.size() < kHeaderLength ? 0 : 5);
    EXPECT_FALSE(dir.Exists("out.EBS"));

    const Bytes held = BytesOf("left as it was");
    HeapBlock buffer = HeapBlock::Allocate(held.size(), HeapBlock::Wipe::kNo);
    ASSERT_TRUE(buffer);
    std::copy(held.begin(), held.end(), buffer.get());
    EXPECT_FALSE(CNGManager{std::string()}.DecryptToBuffer(path, buffer, err));
    EXPECT_EQ(Bytes(buffer.get(), buffer.get() + buffer.size()), held);

    const Served piped = OpenPipe(path, path);
    EXPECT_FALSE(piped.decrypted);
    EXPECT_EQ(piped.content, c.bytes);
    EXPECT_EQ(piped.err, kCallersCode);

    platform::ReadableFile opened = platform::OpenDenyingWriters(path.c_str());
    EXPECT_EQ(lib::Classify(opened, lib::Depth::kDecryption).kind,
              c.whole ? lib::Kind::kWhole : lib::Kind::kCutShort);
    // Wrong padding is the cipher's to find, which Wine's CNG reports as its
    // own failure.
    const Cause verified = lib::Verify(lib::Source::Named(path), nullptr).cause;
    EXPECT_TRUE(verified == Cause::kMalformed ||
                (c.whole && verified == Cause::kCipherFailed));
    Stream served(std::tmpfile());
    bool decrypted = true;
    EXPECT_EQ(lib::Serve(lib::Source::Named(path), served.get(), decrypted).done(),
              !c.whole);
    EXPECT_FALSE(decrypted);
    std::rewind(served.get());
    Bytes shown(c.bytes.size() + 1);
    shown.resize(std::fread(shown.data(), 1, shown.size(), served.get()));
    EXPECT_EQ(shown, c.whole ? Bytes() : c.bytes);
    EXPECT_EQ(dir.Read("bad.EBS"), c.bytes);
  }
}

#if !defined(_WIN32)
// Names are bytes: backslashes, spaces, control characters and bytes that are
// not UTF-8 reach the file system unchanged, on every road. (Windows takes
// most of these as separators, or not at all.)
TEST(HostileInputs, NamesAreTakenByteForByte) {
  const std::string names[] = {
      "back\\slash.EBS",  "C:\\models\\m.EBS", "with  spaces .EBS",     " .EBS",
      "\xff\xfe\x80.EBS", "caf\xe9.EBS",       "tab\tand\nnewline.EBS", "-dash.EBS",
      "what?*<>|\".EBS",  "trailing dot.",
  };
  const Bytes content = BytesOf("names are bytes");
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    TempDir dir;
    // The naming rule gives ".ebs" to every name not ending in ".EBS".
    const std::string stored = name.ends_with(".EBS") ? name : name + ".ebs";
    dir.Write("plain.EBS", content);
    int err = -1;
    ASSERT_TRUE(cng_77x(dir.Path("plain.EBS").c_str(), dir.Path(name).c_str(), "t", err));
    std::vector<std::string> expected = {"plain.EBS", stored};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.List(), expected);
    EXPECT_EQ(ReferenceOpen(*dir.Read(stored)), BytesOf("names are bytest"));

    const Served served = OpenPipe(dir.Path(stored), dir.Path(stored));
    EXPECT_TRUE(served.decrypted);
    EXPECT_EQ(served.content, content);

    std::filesystem::remove(dir.Path("plain.EBS"));
    ASSERT_TRUE(cng_77z(dir.Path(name).c_str(), dir.Path("plain.EBS").c_str(), "t", err));
    EXPECT_EQ(dir.Read("plain.EBS"), content);
    inputs_tried += 3;
  }
}
#endif  // !_WIN32

// Tags whose length does not fit the length byte: never encrypted here, and a
// crafted file with one, whose length byte holds only the low 8 bits, never
// matches the tag in cng_77z and is served by the pipe with as many trailer
// bytes dropped as its length byte says, the rest served as content.
TEST(HostileInputs, TagsBeyond255Bytes) {
  TempDir dir;
  const Bytes content = BytesOf("content");
  const Bytes old_destination = BytesOf("the destination as it was");
  dir.Write("plain.EBS", content);
  for (const std::size_t length : {255u, 256u, 300u}) {
    SCOPED_TRACE(std::to_string(length) + "-byte tag");
    const std::string tag(length, 'g');
    const bool fits = length <= kMaxTagLength;
    dir.Write("sealed.EBS", old_destination);
    int err = -1;
    EXPECT_EQ(cng_77x(dir.Path("plain.EBS").c_str(), dir.Path("sealed.EBS").c_str(),
                      tag.c_str(), err),
              fits);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(dir.Read("sealed.EBS") == old_destination, !fits);

    dir.Write("crafted.EBS", Sealed(content, tag));
    std::filesystem::remove(dir.Path("out.EBS"));
    EXPECT_EQ(cng_77z(dir.Path("crafted.EBS").c_str(), dir.Path("out.EBS").c_str(),
                      tag.c_str(), err),
              fits);
    EXPECT_EQ(err, fits ? 0 : 5);
    EXPECT_EQ(dir.Read("out.EBS"), fits ? std::optional<Bytes>(content) : std::nullopt);

    Bytes expected = content;
    expected.insert(expected.end(), tag.begin(), tag.end() - (length % 256));
    const Served served = OpenPipe(dir.Path("crafted.EBS"), dir.Path("crafted.EBS"));
    EXPECT_TRUE(served.decrypted);
    EXPECT_EQ(served.content, expected);
    inputs_tried += 3;
  }
}

// ExpectRefusedUnread: cng_77x (`head` empty) or cng_77z of a sparse file of
// `size` bytes, beginning with `head`, with `tag`, is refused with code 0
// before a byte of it is read or decrypted, and makes no file.
void ExpectRefusedUnread(std::uintmax_t size, const Bytes& head, const char* tag) {
  const bool encrypt = head.empty();
  SCOPED_TRACE(std::string(encrypt ? "cng_77x" : "cng_77z") + " of " +
               std::to_string(size) + " bytes, tag \"" + tag + "\"");
  TempDir dir;
  dir.Write("big.EBS", encrypt ? BytesOf("plain") : head);
  std::filesystem::resize_file(dir.Path("big.EBS"), size);
  int err = -1;
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
  platform::ClearFaults();
#endif
  EXPECT_FALSE((encrypt ? cng_77x : cng_77z)(dir.Path("big.EBS").c_str(),
                                             dir.Path("out.EBS").c_str(), tag, err));
  EXPECT_EQ(err, 0);
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
  EXPECT_EQ(platform::CallCount(Call::kFileRead), 0) << "refused by size alone";
  EXPECT_EQ(platform::CallCount(Call::kDecrypt), 0);
#endif
  EXPECT_EQ(dir.List(), std::vector<std::string>{"big.EBS"});
  ++inputs_tried;
}

// Sparse files of 2 GiB and more, some whose size wraps to a small one in 32
// bits, over a head that would decrypt: every road refuses them by their size
// and does not read them; the pipe serves them raw. So does cng_77x a source
// whose container would reach 2 GiB, itself or only with its tag: the first
// size refused, with and without a tag. (One byte less round-trips:
// size_edge_test.cc.)
TEST(HostileInputs, FilesOf2GiBAndMoreAreRefusedUnread) {
  constexpr std::uintmax_t k2GiB = std::uintmax_t{1} << 31;
  const Bytes head = Sealed(BytesOf("small"), "");  // 34 bytes
  ExpectRefusedUnread(kMaxSealedBytes, {}, "");
  ExpectRefusedUnread(kMaxSealedBytes - 3, {}, "abc");
  for (const std::uintmax_t size :
       {k2GiB, k2GiB + 1, k2GiB << 1, (k2GiB << 1) + head.size(), 5 * k2GiB + 3}) {
    ExpectRefusedUnread(size, {}, "");
    ExpectRefusedUnread(size, head, "");

    SCOPED_TRACE("a pipe of " + std::to_string(size) + " bytes");
    TempDir dir;
    dir.Write("huge.EBS", head);
    std::filesystem::resize_file(dir.Path("huge.EBS"), size);
    Stream stream = OpenAsCaller(dir.Path("huge.EBS"));
    int code = kCallersCode;
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
    platform::ClearFaults();
#endif
    Pipe pipe(create_cng77_pipe(stream.get(), dir.Path("huge.EBS").c_str(), false, code));
#if defined(MIRDCNG_HAVE_FAULT_INJECTION)
    EXPECT_LE(platform::CallCount(Call::kFileRead), 1) << "the marker, and no more";
    EXPECT_EQ(platform::CallCount(Call::kDecrypt), 0);
#endif
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(IsQueuePipe(pipe.get()));
    std::uint8_t first[34] = {};
    ASSERT_EQ(zulread(pipe.get(), first, sizeof first), 34);
    EXPECT_EQ(Bytes(first, first + 34), head);
    EXPECT_EQ(code, kCallersCode);
    ++inputs_tried;
  }
}

// File systems that really fail, as root too: a destination that is a
// folder, a folder that is missing, a folder that is a file, names and paths
// longer than the system takes; on Linux also a full device, a write the
// device refuses, a read the device refuses, a folder no file can be made in.
class RealIoFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("plain.EBS", plain_);
    dir_.Write("sealed.EBS", sealed_);
    dir_.Write("file.EBS", "a file, not a folder");
    std::filesystem::create_directory(dir_.Path("folder.EBS"));
    while (long_path_.size() < 5000) {
      long_path_ += "deep/";
    }
    long_path_ += "x.EBS";
#if !defined(_WIN32)
    std::error_code missing;
    // /proc/version opens for writing, as root, and refuses every write;
    // /proc/self/mem opens for reading and refuses to read its first page.
    std::filesystem::create_symlink("/proc/version", dir_.Path("refuses-writes.EBS"),
                                    missing);
    std::filesystem::create_symlink("/proc/self/mem", dir_.Path("refuses-reads.EBS"),
                                    missing);
    have_proc_ = !missing && std::filesystem::exists("/proc/self/mem");
    std::filesystem::create_symlink("/dev/full", dir_.Path("full.EBS"), missing);
    have_full_ = !missing && std::filesystem::exists("/dev/full");
#endif
  }

  const Bytes plain_ = BytesOf("plain content");
  const Bytes sealed_ = Sealed(plain_, "t");
  TempDir dir_;
  const std::string long_name_ = dir_.Path(std::string(300, 'n') + ".EBS");
  std::string long_path_ = dir_.Path("");
  bool have_proc_ = false;
  bool have_full_ = false;
};

// Each call gives false with its code, creates nothing, and the source is as
// it was.
TEST_F(RealIoFaults, FileExportsGiveFalseWithTheirCodeAndLoseNothing) {
  struct Case {
    std::string label;
    std::string src;  // of cng_77x; cng_77z reads sealed.EBS when it is plain.EBS
    std::string dst;
    int err;
  };
  const std::string plain = dir_.Path("plain.EBS");
  const std::string out = dir_.Path("out.EBS");
  std::vector<Case> cases = {
      {"destination is a folder", plain, dir_.Path("folder.EBS"), 0},
      {"destination folder missing", plain, dir_.Path("missing/out.EBS"), 0},
      {"destination inside a file", plain, dir_.Path("file.EBS/out.EBS"), 0},
      {"destination name too long", plain, long_name_, 0},
      {"destination path too long", plain, long_path_, 0},
      {"source inside a file", dir_.Path("file.EBS/in.EBS"), out, 3},
      {"source name too long", long_name_, out, 3},
      {"source path too long", long_path_, out, 3},
  };
  if (have_full_) {
    cases.push_back({"destination is a full device", plain, dir_.Path("full.EBS"), 0});
  }
  if (have_proc_) {
    cases.push_back(
        {"destination refuses writes", plain, dir_.Path("refuses-writes.EBS"), 0});
    cases.push_back({"source refuses reads", dir_.Path("refuses-reads.EBS"), out, 0});
  }
#if !defined(_WIN32)
  // sysfs takes no new file, from root neither.
  if (std::filesystem::exists("/sys/kernel")) {
    cases.push_back({"destination in a folder that takes no file", plain,
                     "/sys/mirdcng-reliability-test.EBS", 0});
  }
#endif
  const std::vector<std::string> files = dir_.List();
  for (const Case& c : cases) {
    for (const bool encrypt : {true, false}) {
      SCOPED_TRACE(c.label + (encrypt ? ", cng_77x" : ", cng_77z"));
      const std::string src =
          !encrypt && c.src == plain ? dir_.Path("sealed.EBS") : c.src;
      int err = -1;
      const bool result = encrypt ? cng_77x(src.c_str(), c.dst.c_str(), "t", err)
                                  : cng_77z(src.c_str(), c.dst.c_str(), "t", err);
      EXPECT_FALSE(result);
      EXPECT_EQ(err, c.err);
      EXPECT_EQ(dir_.List(), files) << "nothing made, nothing removed";
      EXPECT_EQ(dir_.Read("plain.EBS"), plain_);
      EXPECT_EQ(dir_.Read("sealed.EBS"), sealed_);
      ++inputs_tried;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("folder.EBS")));
  EXPECT_FALSE(std::filesystem::exists("/sys/mirdcng-reliability-test.EBS"));
}

// A name that cannot be opened or read: the caller's stream is served raw,
// even when it is a container.
TEST_F(RealIoFaults, PipeServesTheStreamRawWhenTheNameCannotBeRead) {
  std::vector<std::string> unreadable = {long_name_, long_path_, dir_.Path("missing.EBS"),
                                         dir_.Path("file.EBS/in.EBS")};
  if (have_proc_) {
    unreadable.push_back(dir_.Path("refuses-reads.EBS"));
  }
  for (const std::string& name : unreadable) {
    SCOPED_TRACE("pipe named " + name.substr(0, 80));
    const Served served = OpenPipe(dir_.Path("sealed.EBS"), name);
    EXPECT_FALSE(served.decrypted);
    EXPECT_EQ(served.content, sealed_);
    EXPECT_EQ(served.err, kCallersCode);
    ++inputs_tried;
  }
}

}  // namespace
}  // namespace mirdcng::testing
