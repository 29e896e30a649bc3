// Fault sweeps: every export, run once per platform call it makes, with
// exactly that one call failing — each CNG call, each heap block and
// whole-file buffer, each open, write and close of a file, and each step of
// replacing a destination (the look at it, the temporary's creation, the
// sync, the rename, the folder's sync) — the way an out-of-memory sweep fails
// the 1st, 2nd, 3rd ... allocation in turn. Files are read in blocks, as the system
// passes them: a read of what the file measured, and one past it that finds the end. A
// clean run first counts the calls of each kind; each faulted run must then
// end as the failure tables say, leave the destination whole (as it was, or
// the complete result), leave no stray file, temporary included, and no open
// descriptor, and be followed by a clean run that works. A failed write stops
// half way, as a full device or the file-size limit stops one; where the
// folder takes no new file, the file written over in place is put back byte
// for byte.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "mirdcng/mirdcng.h"
#include "platform/testing/fault_injection.h"
#include "tests/pipe/pipe_test_support.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"

namespace mirdcng::testing {
namespace {

using platform::Call;

// Every call, the whole-file buffers' allocation included, which fails as
// memory exhaustion does. (The pipe library's allocations have a sweep of
// their own: allocation_sweep_test.cc.)
constexpr std::array<Call, platform::kCallKinds> kEveryCall = {
    Call::kOpenAlgorithmProvider,
    Call::kGetProperty,
    Call::kGenerateSymmetricKey,
    Call::kGenRandom,
    Call::kEncrypt,
    Call::kDecrypt,
    Call::kHeapAlloc,
    Call::kFileOpen,
    Call::kFileRead,
    Call::kFileWrite,
    Call::kFileClose,
    Call::kFileStat,
    Call::kFileCreate,
    Call::kFileSync,
    Call::kFileRename,
    Call::kFolderSync,
    Call::kAllocateBytes};

const char* NameOf(Call call) {
  static constexpr const char* kNames[] = {"BCryptOpenAlgorithmProvider",
                                           "BCryptGetProperty",
                                           "BCryptGenerateSymmetricKey",
                                           "BCryptGenRandom",
                                           "BCryptEncrypt",
                                           "BCryptDecrypt",
                                           "HeapAlloc",
                                           "file open",
                                           "file read",
                                           "file write",
                                           "file close",
                                           "destination look",
                                           "temporary create",
                                           "file sync",
                                           "rename",
                                           "folder sync",
                                           "whole-file buffer"};
  static_assert(std::size(kNames) == platform::kCallKinds);
  return kNames[static_cast<std::size_t>(call)];
}

std::size_t Index(Call call) { return static_cast<std::size_t>(call); }

using Counts = std::array<int, platform::kCallKinds>;

// CountCalls returns the calls made since faults were last cleared.
Counts CountCalls() {
  Counts counts{};
  for (const Call call : kEveryCall) {
    counts[Index(call)] = platform::CallCount(call);
  }
  return counts;
}

// A fault point: the `nth` call of `call` fails; or, with `change`, it goes
// through, and another writer changes one byte in the middle of the source
// just before it.
struct FaultPoint {
  Call call;
  int nth;
  bool change = false;
};

std::string Describe(const std::optional<FaultPoint>& fault) {
  return fault ? "call " + std::to_string(fault->nth) + " of " + NameOf(fault->call) +
                     (fault->change ? " finds its source changed" : " fails")
               : "no fault";
}

// Changed is `bytes` as the writer of a FaultPoint's change leaves them.
Bytes Changed(Bytes bytes) {
  bytes[bytes.size() / 2] ^= 0x5a;
  return bytes;
}

// ArmChange sets the file `path` an hour back (so that a write now moves its
// times on, whatever the clock's tick) and has the `nth` read from now on
// find its middle byte changed by another writer.
void ArmChange(const std::string& path, int nth) {
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  platform::InjectAction(Call::kFileRead, nth, [path] {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    const long middle = std::ftell(file) / 2;
    ASSERT_EQ(std::fseek(file, middle, SEEK_SET), 0);
    const int byte = std::fgetc(file);
    ASSERT_EQ(std::fseek(file, middle, SEEK_SET), 0);
    std::fputc(byte ^ 0x5a, file);
    std::fclose(file);
  });
}

// Arm arms `fault` on the file `path` the call under test reads.
void Arm(const FaultPoint& fault, const std::string& path, int write_error = EIO) {
  if (fault.change) {
    ArmChange(path, fault.nth);
  } else {
    platform::InjectFileError(fault.call, fault.nth, write_error);
  }
}

const Bytes kContent = [] {
  Bytes bytes = PatternBytes(3000, 77);
  bytes[0] = 'c';  // not the container marker
  return bytes;
}();
const Bytes kOldDestination = BytesOf("the destination as it was");
constexpr char kTag[] = "sweep-tag";

Bytes ContainerOf(const Bytes& content, const std::string& tag) {
  Bytes sealed = content;
  sealed.insert(sealed.end(), tag.begin(), tag.end());
  const Bytes iv = PatternBytes(16, 5);
  return CraftContainer(static_cast<std::uint8_t>(tag.size()), iv, sealed);
}

// What a faulted run of a file export may end in, from the failure tables.
// No run leaves a destination written in part.
enum class Ending {
  kDone,              // true, code 0, the destination holds the result
  kSourceCannotOpen,  // false, code 3, the destination as it was
  kFailed,            // false, code 0, the destination as it was
};

// A file export run on one source and one destination inside `dir`.
struct FileScenario {
  std::string name;
  bool encrypt;           // cng_77x, else cng_77z
  bool in_place;          // the destination is the source
  int destination_close;  // which file close is the destination's
  // The folder takes no new file: the destination is written over in place,
  // and put back from the source's bytes when that fails.
  bool no_new_file = false;
  int write_error = EIO;  // what a failed write, stopped half way, says
  const Bytes* content = &kContent;
};

Ending Expected(const FileScenario& s, const std::optional<FaultPoint>& fault) {
  if (!fault) {
    return Ending::kDone;
  }
  if (fault->change) {
    return Ending::kFailed;
  }
  switch (fault->call) {
    case Call::kFileOpen:
      return fault->nth == 1 ? Ending::kSourceCannotOpen : Ending::kFailed;
    case Call::kFileClose:
      // A source that fails to close has still been read whole.
      return fault->nth == s.destination_close ? Ending::kFailed : Ending::kDone;
    case Call::kFileCreate:  // written in place instead
    case Call::kFolderSync:  // after the rename: the destination is whole
      return Ending::kDone;
    case Call::kFileRead:
      return Ending::kFailed;
    default:
      return Ending::kFailed;
  }
}

// RunFileScenario runs `s` with `fault` armed and checks how it ended; the
// calls it made go into `counts` when that is given.
void RunFileScenario(const FileScenario& s, const std::optional<FaultPoint>& fault,
                     Counts* counts) {
  SCOPED_TRACE(s.name + ": " + Describe(fault));
  TempDir dir;
  const Bytes& content = *s.content;
  const Bytes source = s.encrypt ? content : ContainerOf(content, kTag);
  dir.Write("source.EBS", source);
  const std::string destination_name = s.in_place ? "source.EBS" : "out.EBS";
  if (!s.in_place) {
    dir.Write(destination_name, kOldDestination);
  }
  const std::vector<std::string> files_before = dir.List();
  const std::size_t descriptors = OpenDescriptors();

  int err = -1;
  bool result = false;
  {
    platform::ClearFaults();
    if (s.no_new_file) {
      platform::FailEvery(Call::kFileCreate);
    }
    if (fault) {
      Arm(*fault, dir.Path("source.EBS"), s.write_error);
    }
    const auto call = s.encrypt ? cng_77x : cng_77z;
    result = call(dir.Path("source.EBS").c_str(), dir.Path(destination_name).c_str(),
                  kTag, err);
    if (counts != nullptr) {
      *counts = CountCalls();
    }
    if (fault) {
      EXPECT_TRUE(platform::FaultFired()) << "the clean run made this call";
    }
    platform::ClearFaults();
  }

  const std::optional<Bytes> written = dir.Read(destination_name);
  const Bytes source_now = fault && fault->change ? Changed(source) : source;
  const std::optional<Bytes> before = s.in_place ? source_now : kOldDestination;
  switch (Expected(s, fault)) {
    case Ending::kDone:
      EXPECT_TRUE(result);
      EXPECT_EQ(err, 0);
      ASSERT_TRUE(written.has_value());
      if (s.encrypt) {
        Bytes sealed = content;
        sealed.insert(sealed.end(), kTag, kTag + sizeof kTag - 1);
        EXPECT_EQ(ReferenceOpen(*written), sealed);
      } else {
        EXPECT_EQ(*written, content);
      }
      break;
    case Ending::kSourceCannotOpen:
      EXPECT_FALSE(result);
      EXPECT_EQ(err, 3);
      EXPECT_EQ(written, before);
      break;
    case Ending::kFailed:
      EXPECT_FALSE(result);
      EXPECT_EQ(err, 0);
      EXPECT_EQ(written, before);
      break;
  }
  // Nothing of the caller's is lost: a source that is not the destination is
  // never changed.
  if (!s.in_place) {
    EXPECT_EQ(dir.Read("source.EBS"), source_now);
  }
  EXPECT_EQ(dir.List(), files_before) << "no file made or removed, no temporary left";
  EXPECT_EQ(OpenDescriptors(), descriptors) << "no file left open";
}

// create_cng77_pipe on one file: encrypted (served decrypted unless something
// fails, then raw; no pipe at all when memory runs out) or plain (served raw
// whatever fails).
struct PipeScenario {
  std::string name;
  bool encrypted;
};

void RunPipeScenario(const PipeScenario& s, const std::optional<FaultPoint>& fault,
                     Counts* counts) {
  SCOPED_TRACE(s.name + ": " + Describe(fault));
  TempDir dir;
  const Bytes file = s.encrypted ? ContainerOf(kContent, kTag) : kContent;
  dir.Write("file.EBS", file);
  const std::string path = dir.Path("file.EBS");
  const std::size_t descriptors = OpenDescriptors();
  {
    Stream stream = OpenAsCaller(path, 7);
    ASSERT_NE(stream, nullptr);
    int err = kCallersCode;
    platform::ClearFaults();
    if (fault && fault->change) {
      ArmChange(path, fault->nth);
    } else if (fault) {
      platform::InjectFault(fault->call, fault->nth);
    }
    Pipe pipe(create_cng77_pipe(stream.get(), path.c_str(), false, err));
    if (counts != nullptr) {
      *counts = CountCalls();
    }
    if (fault) {
      EXPECT_TRUE(platform::FaultFired()) << "the clean run made this call";
    }
    platform::ClearFaults();

    EXPECT_EQ(err, kCallersCode);
    // Only a failed close, after the whole file was read, keeps the
    // decrypting road; no memory for an encrypted file's blocks or its
    // buffer gives no pipe, never its ciphertext.
    // A file changed while it was read is served as it is now, raw, as one
    // whose read failed.
    const bool decrypted =
        s.encrypted && (!fault || (fault->call == Call::kFileClose && !fault->change));
    if (s.encrypted && fault &&
        (fault->call == Call::kHeapAlloc || fault->call == Call::kAllocateBytes)) {
      EXPECT_EQ(pipe, nullptr);
    } else if (pipe == nullptr) {
      ADD_FAILURE() << "no pipe";
    } else {
      EXPECT_EQ(IsQueuePipe(pipe.get()), decrypted);
      EXPECT_EQ(ReadToEnd(pipe.get()),
                decrypted ? kContent : (fault && fault->change ? Changed(file) : file));
    }
  }
  EXPECT_EQ(dir.Read("file.EBS"), fault && fault->change ? Changed(file) : file);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"file.EBS"});
  EXPECT_EQ(OpenDescriptors(), descriptors) << "no file left open";
}

// Sweep runs `run` clean to count its calls, checks that it made each of
// `reached`, then runs it once per fault point, each followed by a clean run.
// Returns the fault points swept.
int Sweep(const std::string& name, const std::vector<Call>& reached,
          const std::function<void(const std::optional<FaultPoint>&, Counts*)>& run) {
  Counts clean{};
  run(std::nullopt, &clean);
  for (const Call call : reached) {
    EXPECT_GT(clean[Index(call)], 0) << name << " made no call of " << NameOf(call);
  }
  int swept = 0;
  for (const Call call : kEveryCall) {
    for (int nth = 1; nth <= clean[Index(call)]; ++nth) {
      run(FaultPoint{call, nth}, nullptr);
      run(std::nullopt, nullptr);
      ++swept;
    }
  }
  std::cout << "[ SWEEP    ] " << name << ": " << swept << " fault points\n";
  return swept;
}

TEST(FaultSweep, EveryCallOfEveryExportFailsAsTheTablesSay) {
  // Closes that reach a stream, in order: the destination's temporary, then
  // the source, kept open until the destination is whole; but where the
  // folder takes no new file, cng_77x reads its source whole and closes it
  // before it writes in place. The source check opens no stream.
  const FileScenario files[] = {
      {"cng_77x", true, false, 1},
      {"cng_77x in place", true, true, 1},
      {"cng_77z", false, false, 1},
      {"cng_77z in place", false, true, 1},
      {"cng_77x in place, the folder takes no new file, no space", true, true, 2, true,
       ENOSPC},
      {"cng_77z in place, the folder takes no new file, the size limit", false, true, 2,
       true, EFBIG},
  };
  const PipeScenario pipes[] = {
      {"create_cng77_pipe, encrypted file", true},
      {"create_cng77_pipe, plain file", false},
  };
  // Every layer is reached: the engine, the heap and the files; and by the
  // file exports, the whole-file buffers and each step of replacing the
  // destination.
  const std::vector<Call> layers = {Call::kOpenAlgorithmProvider, Call::kHeapAlloc,
                                    Call::kFileOpen, Call::kFileRead, Call::kFileClose};
  std::vector<Call> replacing = layers;
  replacing.insert(replacing.end(),
                   {Call::kFileWrite, Call::kFileStat, Call::kFileCreate, Call::kFileSync,
                    Call::kFileRename, Call::kFolderSync, Call::kAllocateBytes});
  const auto started = std::chrono::steady_clock::now();
  int total = 0;
  std::vector<Call> in_place = layers;
  in_place.insert(in_place.end(), {Call::kFileWrite, Call::kFileStat, Call::kFileCreate,
                                   Call::kFileSync, Call::kAllocateBytes});
  for (const FileScenario& s : files) {
    total += Sweep(
        s.name, s.no_new_file ? in_place : replacing,
        [&s](const auto& fault, Counts* counts) { RunFileScenario(s, fault, counts); });
  }
  for (const PipeScenario& s : pipes) {
    total += Sweep(s.name, layers, [&s](const auto& fault, Counts* counts) {
      RunPipeScenario(s, fault, counts);
    });
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::cout << "[ SWEEP    ] " << total << " fault points in all, " << took.count()
            << " s\n";
  RecordProperty("fault_points", total);
}

// A file of several chunks, whose read fails part way through, after some of
// its result went into the temporary: the destination stays as it was, and
// the temporary goes; the same whichever way, whether the destination is
// the source, and where it must be written in place (the file then held
// whole, its read failing before anything is written).
TEST(FaultSweep, AReadFailingInTheMiddleOfAStreamedFileLeavesNoTrace) {
  const Bytes large = [] {
    Bytes bytes = PatternBytes((std::size_t{11} << 19) + 100, 31);
    bytes[0] = 'l';
    return bytes;
  }();
  for (const bool encrypt : {true, false}) {
    for (const int road : {0, 1, 2}) {  // another file; in place; no new file there
      FileScenario s{std::string(encrypt ? "cng_77x" : "cng_77z") +
                         (road == 0   ? ""
                          : road == 1 ? " in place"
                                      : " written in place") +
                         ", 5.5 MiB",
                     encrypt, road > 0, 1, road == 2};
      s.content = &large;
      Counts clean{};
      RunFileScenario(s, std::nullopt, &clean);
      // Half way through: past the first chunk, short of the last (a read
      // for each of its six chunks, and a container's header and tail);
      // held whole, the one read of the whole file.
      const int reads = clean[Index(Call::kFileRead)];
      ASSERT_GT(reads, road == 2 ? 1 : 5) << s.name;
      RunFileScenario(s, FaultPoint{Call::kFileRead, road == 2 ? reads : reads / 2},
                      nullptr);
    }
  }
}

// Another writer changes the source at each of its reads in turn, the
// first to the one that finds its end: every export fails as for a failed
// read, the destination as it was and no temporary left, on every road, for
// one chunk and for several; the stream factory serves the file as it now
// is, raw, never a plaintext of bytes that were not one version of it.
TEST(FaultSweep, ASourceWrittenWhileItIsReadFailsAndLeavesNoTrace) {
  const Bytes large = [] {  // two chunks
    Bytes bytes = PatternBytes((std::size_t{1} << 20) + 100, 32);
    bytes[0] = 'l';
    return bytes;
  }();
  int swept = 0;
  for (const Bytes* content : {&kContent, &large}) {
    for (const bool encrypt : {true, false}) {
      for (const int road : {0, 1, 2}) {  // another file; in place; no new file there
        FileScenario s{std::string(encrypt ? "cng_77x" : "cng_77z") + " road " +
                           std::to_string(road) + ", " + std::to_string(content->size()),
                       encrypt, road > 0, 1, road == 2};
        s.content = content;
        Counts clean{};
        RunFileScenario(s, std::nullopt, &clean);
        for (int nth = 1; nth <= clean[Index(Call::kFileRead)]; ++nth, ++swept) {
          RunFileScenario(s, FaultPoint{Call::kFileRead, nth, true}, nullptr);
        }
      }
    }
  }
  for (const bool encrypted : {true, false}) {
    const PipeScenario s{encrypted ? "encrypted" : "plain", encrypted};
    Counts clean{};
    RunPipeScenario(s, std::nullopt, &clean);
    for (int nth = 1; nth <= clean[Index(Call::kFileRead)]; ++nth, ++swept) {
      RunPipeScenario(s, FaultPoint{Call::kFileRead, nth, true}, nullptr);
    }
  }
  EXPECT_GT(swept, 30);
}

}  // namespace
}  // namespace mirdcng::testing
