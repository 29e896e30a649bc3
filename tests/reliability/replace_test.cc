// Replacing a destination: what the new file takes over from the old one,
// and a symbolic link followed to the file it leads to. (The fallback to
// writing in place: the fault sweep, where the temporary cannot be made, and
// here the limits and full devices that stop it part way.)
//
// Crashes and full disks while a file is replaced in place: a child process
// encrypts or decrypts a file onto itself and ends at once, as a kill would
// end it, before each file call of the write in turn; or meets a file-size
// limit or a full device. Afterwards the file is, byte for byte, what it was
// or the whole result, and nothing is beside it but, after a crash, the
// temporary the crash interrupted.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "fileops/core.h"
#include "mirdcng/mirdcng.h"
#include "platform/command/folder.h"
#include "platform/command/replacement_steps.h"
#include "platform/files/replacement.h"
#include "platform/testing/fault_injection.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"
#include "tools/library_calls/commit_batch.h"

namespace mirdcng::testing {
namespace {

namespace fs = std::filesystem;
using platform::Call;

// EncryptOutcome is how cng_77x's operation on `src` and `dst` ends, with
// the precise cause its result code only partly gives.
Outcome EncryptOutcome(const std::string& src, const std::string& dst) {
  CNGManager engine("");
  platform::ReadableFile source = platform::OpenForReading(src.c_str());
  const Target to{NoWiderThanSource(BeginNamed(dst), source)};
  return EncryptTo(engine, {}, std::move(source), to);
}

const Bytes kContent = BytesOf(std::string(5000, 'c'));
const Bytes kSealed = BytesOf(std::string(5000, 'c') + "crash");  // with the tag

// RunInChild runs `work` in a child process and returns its exit status (0
// when `work` returns), or 128 + the signal that ended it.
int RunInChild(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Put writes `text` into the temporary of `replacement`: 1 (as fputs would
// have it) when all of it went in.
int Put(platform::Replacement& replacement, const std::string& text) {
  const Outcome written = replacement.temporary().Write(
      {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return written.done() ? 1 : -1;
}

TEST(Replace, KeepsThePermissionsAndReplacesWhatALinkLeadsTo) {
  const mode_t umask_now = umask(022);
  umask(umask_now);
  struct Case {
    const char* label;
    const char* link;  // the name written to, when a link leads to `file`
    bool exists;
    mode_t mode;  // the file's before, or for a new one what fopen gives it
    mode_t source = 0666;
  };
  // A new file is never readable by more than its source; a replaced one
  // keeps its own bits.
  const Case cases[] = {
      {"an existing file", nullptr, true, 0640, 0600},
      {"a new file", nullptr, false, 0666 & ~umask_now},
      {"a new file of a private source", nullptr, false, 0600 & ~umask_now, 0600},
      {"a new file of a source its group reads", nullptr, false, 0640 & ~umask_now, 0640},
      {"a link to an existing file", "link.EBS", true, 0604},
      {"a link to no file yet", "link.EBS", false, 0666 & ~umask_now},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("plain.EBS", "content");
    fs::permissions(dir.Path("plain.EBS"), static_cast<fs::perms>(c.source));
    if (c.exists) {
      dir.Write("file.EBS", "old");
      fs::permissions(dir.Path("file.EBS"), static_cast<fs::perms>(c.mode));
    }
    if (c.link != nullptr) {
      fs::create_symlink("file.EBS", dir.Path(c.link));
    }
    int err = -1;
    ASSERT_TRUE(cng_77x(dir.Path("plain.EBS").c_str(),
                        dir.Path(c.link != nullptr ? c.link : "file.EBS").c_str(), "",
                        err));
    EXPECT_EQ(ReferenceOpen(*dir.Read("file.EBS")), BytesOf("content"));
    EXPECT_EQ(fs::status(dir.Path("file.EBS")).permissions(),
              static_cast<fs::perms>(c.mode));
    if (c.link != nullptr) {
      EXPECT_TRUE(fs::is_symlink(dir.Path(c.link)));
    }
    EXPECT_EQ(dir.List().size(), c.link != nullptr ? 3u : 2u) << "no temporary left";
  }
}

// A stamp kept (the command's road): the result has the source's times and
// the bits both the source and an existing destination have, whatever the
// umask. A temporary that was made wider than that is replaced before a byte
// is written: whoever opened it meanwhile reads nothing of the content.
TEST(Replace, AKeptStampNarrowsTheTemporaryBeforeAByteIsWritten) {
  const mode_t umask_now = umask(022);
  const platform::FileTime modified{981173106, 789000000};
  const platform::FileTime accessed{981173000, 0};
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "over a 0664 file" : "a new file");
    TempDir dir;
    if (exists) {
      dir.Write("out.EBS", "old");
      fs::permissions(dir.Path("out.EBS"), static_cast<fs::perms>(0664));
    }
    platform::Replacement replacement =
        platform::Replacement::Begin(dir.Path("out.EBS").c_str());
    ASSERT_EQ(replacement.state(), platform::Replacement::State::kReady);
    std::string temporary;
    for (const std::string& name : dir.List()) {
      temporary = name != "out.EBS" ? name : temporary;
    }
    const int early = open(dir.Path(temporary).c_str(), O_RDONLY | O_CLOEXEC);
    platform::ReplacementSteps::Keep(replacement, {0640, accessed, modified});
    ASSERT_EQ(replacement.state(), platform::Replacement::State::kReady);
    ASSERT_EQ(Put(replacement, "secret"), 1);
    ASSERT_EQ(replacement.Commit().cause, Cause::kDone);
    char byte = 0;
    EXPECT_EQ(read(early, &byte, 1), 0) << "the first temporary received the content";
    close(early);
    struct stat info {};
    ASSERT_EQ(stat(dir.Path("out.EBS").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, exists ? 0640U & 0664U : 0640U);
    EXPECT_EQ(info.st_mtim.tv_sec, modified.seconds);
    EXPECT_EQ(info.st_mtim.tv_nsec, modified.nanoseconds);
    EXPECT_EQ(info.st_atim.tv_sec, accessed.seconds);
    EXPECT_EQ(dir.Read("out.EBS"), BytesOf("secret"));
    EXPECT_EQ(dir.List().size(), 1u) << "no temporary left";
  }
  umask(umask_now);
}

// The file opened for writing is the one replaced, or none: should another
// file take the destination's name while the new content is written, the
// call fails and leaves that file alone.
TEST(Replace, AFileThatTookTheNameMeanwhileIsLeftAlone) {
  TempDir dir;
  dir.Write("plain.EBS", "content");
  dir.Write("out.EBS", "old");
  dir.Write("decoy", "someone else's");
  platform::ClearFaults();
  platform::InjectAction(Call::kFileSync, 1,
                         [&] { fs::rename(dir.Path("decoy"), dir.Path("out.EBS")); });
  const Outcome outcome = EncryptOutcome(dir.Path("plain.EBS"), dir.Path("out.EBS"));
  EXPECT_TRUE(platform::FaultFired());
  platform::ClearFaults();
  EXPECT_EQ(outcome.cause, Cause::kDestinationChanged);
  EXPECT_EQ(dir.Read("out.EBS"), BytesOf("someone else's"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.EBS", "plain.EBS"}));
}

// Over a source the command holds open, the file replaced is the one that
// was opened: a file renamed over its name meanwhile, or a name left empty,
// is left as it is (and no file is made again), with no temporary left
// behind. What the opens found decides the rename's refusal as asking
// would: another user's file in a sticky folder is refused to that user.
TEST(Replace, OverAHeldSourceOnlyThatFileIsReplaced) {
  using platform::ReplacementSteps;
  TempDir dir;
  fs::create_directories(dir.Path("tree"));
  dir.Write("tree/x", "old");
  const platform::Folder tree = platform::Folder::Open(dir.Path("tree"));
  const auto user = static_cast<std::uint32_t>(geteuid());
  platform::ReadableFile read = platform::OpenForReadingAt(tree, "x", true);
  ASSERT_TRUE(read && tree.ok());

  platform::Replacement over =
      ReplacementSteps::BeginOver(tree, "x", read.Duplicate(), user);
  ASSERT_EQ(over.state(), platform::Replacement::State::kReady);
  EXPECT_EQ(over.destination(), read.identity());
  EXPECT_TRUE(over.RenameRefusal().done());
  ASSERT_EQ(Put(over, "new"), 1);
  EXPECT_TRUE(over.Commit().done());
  EXPECT_EQ(dir.Read("tree/x"), BytesOf("new"));

  read = platform::OpenForReadingAt(tree, "x");
  dir.Write("decoy", "someone else's");
  fs::rename(dir.Path("decoy"), dir.Path("tree/x"));
  platform::Replacement swapped = ReplacementSteps::OnlyExisting(
      ReplacementSteps::BeginOver(tree, "x", read.Duplicate(), user));
  ASSERT_EQ(Put(swapped, "new"), 1);
  EXPECT_EQ(swapped.Commit().cause, Cause::kDestinationChanged);
  EXPECT_EQ(dir.Read("tree/x"), BytesOf("someone else's"));

  fs::remove(dir.Path("tree/x"));
  const platform::Replacement gone =
      ReplacementSteps::OnlyExisting(ReplacementSteps::BeginAt(tree, "x"));
  EXPECT_EQ(gone.status().cause, Cause::kDestinationChanged);
  EXPECT_TRUE(fs::is_empty(dir.Path("tree")));

  dir.Write("tree/x", "root's");
  ASSERT_EQ(chmod(dir.Path("tree").c_str(), 01777), 0);
  const platform::Folder sticky = platform::Folder::Open(dir.Path("tree"));
  read = platform::OpenForReadingAt(sticky, "x");
  const platform::Replacement theirs =
      ReplacementSteps::BeginOver(sticky, "x", read.Duplicate(), user + 1);
  ASSERT_EQ(theirs.state(), platform::Replacement::State::kReady);
  EXPECT_EQ(theirs.RenameRefusal().cause, Cause::kDestinationUnwritable);
  EXPECT_EQ(theirs.RenameRefusal().error, EPERM);
}

// A batch renames nothing before its barrier: until it commits, every
// destination is its old file; then each is the new one, with nothing left
// beside it. A rename refused as a busy file's is handed back with nothing
// changed (to run again alone); another refusal fails that file alone, as
// does a name another file took meanwhile; a barrier that fails falls back
// to each file's own sync, and a file whose sync fails too is not renamed.
TEST(Replace, ABatchRenamesOnlyAfterItsBarrier) {
  const std::vector<std::string> names = {"one/a", "two/b", "one/c"};
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> arm;
    Cause b_cause;  // how the second file ends; the others are replaced
    bool b_again;
  };
  const Case cases[] = {
      {"all replaced", [](const TempDir&) {}, Cause::kDone, false},
      {"the second rename busy",
       [](const TempDir&) { platform::InjectFileError(Call::kFileRename, 2, EBUSY); },
       Cause::kDone, true},
      {"the second rename refused",
       [](const TempDir&) { platform::InjectFault(Call::kFileRename, 2); },
       Cause::kDestinationUnwritable, false},
      {"the second name taken meanwhile",
       [](const TempDir& dir) {
         platform::InjectAction(Call::kFileSync, 1, [&dir] {
           fs::rename(dir.Path("decoy"), dir.Path("two/b"));
         });
       },
       Cause::kDestinationChanged, false},
      {"the barrier failed",
       [](const TempDir&) { platform::InjectFault(Call::kFileSync, 1); }, Cause::kDone,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    fs::create_directories(dir.Path("one"));
    fs::create_directories(dir.Path("two"));
    dir.Write("decoy", "someone else's");
    CommitBatch batch(8);
    for (const std::string& name : names) {
      dir.Write(name, "old");
      platform::Replacement replacement =
          platform::Replacement::Begin(dir.Path(name).c_str());
      ASSERT_EQ(replacement.state(), platform::Replacement::State::kReady);
      ASSERT_EQ(Put(replacement, "new"), 1);
      CommitBatch::Entry entry(batch, &name);
      platform::ReplacementSteps::CommitThrough(replacement, &entry);
      ASSERT_EQ(replacement.Commit().cause, Cause::kDone);
      EXPECT_TRUE(entry.held());
      EXPECT_EQ(dir.Read(name), BytesOf("old"));
    }
    platform::ClearFaults();
    c.arm(dir);
    const std::vector<CommitBatch::Settled> settled = batch.Commit();
    platform::ClearFaults();
    ASSERT_EQ(settled.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const bool second = i == 1;
      EXPECT_EQ(settled[i].token, &names[i]);
      EXPECT_EQ(settled[i].outcome.cause, second ? c.b_cause : Cause::kDone);
      EXPECT_EQ(settled[i].again, second && c.b_again);
      const bool replaced = settled[i].outcome.done() && !settled[i].again;
      if (c.b_cause != Cause::kDestinationChanged || !second) {
        EXPECT_EQ(dir.Read(names[i]), BytesOf(replaced ? "new" : "old"));
      }
    }
    for (const std::string& name : dir.List()) {
      EXPECT_EQ(name.find(".mirdcng-"), std::string::npos) << name << " was left";
    }
  }
  // Every sync failing: no file is renamed.
  TempDir dir;
  CommitBatch batch(8);
  dir.Write("a", "old");
  platform::Replacement replacement = platform::Replacement::Begin(dir.Path("a").c_str());
  ASSERT_EQ(Put(replacement, "new"), 1);
  CommitBatch::Entry entry(batch, nullptr);
  platform::ReplacementSteps::CommitThrough(replacement, &entry);
  ASSERT_EQ(replacement.Commit().cause, Cause::kDone);
  ASSERT_TRUE(entry.held());
  platform::ClearFaults();
  platform::FailEvery(Call::kFileSync);
  const std::vector<CommitBatch::Settled> settled = batch.Commit();
  platform::ClearFaults();
  ASSERT_EQ(settled.size(), 1U);
  EXPECT_EQ(settled[0].outcome.cause, Cause::kDestinationUnwritable);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a"});
  EXPECT_EQ(dir.Read("a"), BytesOf("old"));
}

// Below a folder held open, no link is followed, wherever it is swapped in:
// a folder swapped for a link is not entered; a folder opened before the swap
// is still the one written in, under its new name; a destination swapped for
// a link just before it is opened is refused. And a DST that is a link to a
// missing folder fails as fopen fails, the link left as it was.
TEST(Replace, BelowAFolderHeldOpenNoLinkIsFollowed) {
  TempDir dir;
  fs::create_directories(dir.Path("tree/sub"));
  fs::create_directories(dir.Path("outside"));
  dir.Write("tree/sub/x", "inside");
  dir.Write("outside/x", "outside");
  const platform::Folder top = platform::Folder::Open(dir.Path("tree"));
  const platform::Folder sub = top.Below("sub");
  ASSERT_TRUE(top.ok() && sub.ok());
  fs::rename(dir.Path("tree/sub"), dir.Path("tree/sub.real"));
  fs::create_directory_symlink("../outside", dir.Path("tree/sub"));

  EXPECT_FALSE(top.Below("sub").ok());
  EXPECT_FALSE(top.MakeBelow("sub").ok());
  EXPECT_EQ(platform::ReplacementSteps::BeginAt(top.Below("sub"), "x").state(),
            platform::Replacement::State::kRefused);
  platform::ReadableFile read = platform::OpenForReadingAt(sub, "x");
  ASSERT_TRUE(read);
  std::uint8_t first[6] = {};
  std::size_t got = 0;
  EXPECT_TRUE(read.Read(first, got).done());
  EXPECT_EQ(got, sizeof first);
  EXPECT_EQ(std::string(first, first + sizeof first), "inside");

  platform::Replacement held = platform::ReplacementSteps::BeginAt(sub, "x");
  ASSERT_EQ(held.state(), platform::Replacement::State::kReady);
  ASSERT_GE(Put(held, "new"), 0);
  EXPECT_EQ(held.Commit().cause, Cause::kDone);
  EXPECT_EQ(dir.Read("tree/sub.real/x"), BytesOf("new"));

  // The destination itself, swapped for a link to a file outside as the
  // replacement begins.
  platform::ClearFaults();
  platform::InjectAction(Call::kFileStat, 1, [&] {
    fs::remove(dir.Path("tree/sub.real/x"));
    fs::create_symlink(dir.Path("outside/x"), dir.Path("tree/sub.real/x"));
  });
  const platform::Replacement swapped = platform::ReplacementSteps::BeginAt(sub, "x");
  EXPECT_TRUE(platform::FaultFired());
  platform::ClearFaults();
  EXPECT_EQ(swapped.state(), platform::Replacement::State::kRefused);
  EXPECT_EQ(swapped.status().cause, Cause::kDestinationUnwritable);
  EXPECT_EQ(swapped.status().error, ELOOP);
  EXPECT_EQ(platform::OpenForReadingAt(sub, "x").status().cause,
            Cause::kSourceCannotOpen);
  EXPECT_EQ(platform::OpenForReadingAt(sub, "x").status().error, ELOOP);
  EXPECT_EQ(dir.Read("outside/x"), BytesOf("outside"));
  const std::vector<std::string> tree = {"outside",  "outside/x",     "tree",
                                         "tree/sub", "tree/sub.real", "tree/sub.real/x"};
  EXPECT_EQ(dir.List(), tree) << "no temporary left";

  fs::create_symlink("missing/x", dir.Path("dangling"));
  dir.Write("plain", "content");
  int err = -1;
  EXPECT_FALSE(cng_77x(dir.Path("plain").c_str(), dir.Path("dangling").c_str(), "", err));
  EXPECT_TRUE(fs::is_symlink(dir.Path("dangling")));
  EXPECT_EQ(dir.List().size(), tree.size() + 2) << "nothing made for the link";
}

// One in-place call: cng_77x on the content, or cng_77z on its container.
struct InPlace {
  bool encrypt;
  Bytes Before() const {
    return encrypt ? kContent : CraftContainer(5, Bytes(16), kSealed);
  }
  bool Run(const TempDir& dir) const {
    const std::string path = dir.Path("model.EBS");
    int err = 0;
    return (encrypt ? cng_77x : cng_77z)(path.c_str(), path.c_str(), "crash", err);
  }
  // The file is what it was or the whole result; beside it at most a
  // temporary, where `crashed`.
  void ExpectWhole(const TempDir& dir, bool crashed) const {
    const Bytes file = dir.Read("model.EBS").value_or(Bytes());
    if (file != Before()) {
      EXPECT_EQ(encrypt ? ReferenceOpen(file).value_or(Bytes()) : file,
                encrypt ? kSealed : kContent);
    }
    for (const std::string& name : dir.List()) {
      EXPECT_TRUE(
          name == "model.EBS" ||
          (crashed && name.starts_with(".model.EBS.mirdcng-") && name.ends_with(".tmp")))
          << name;
    }
  }
};

// BecomeUser makes this process `user`, in its group alone; it ends the
// process with status 99 where it cannot.
constexpr uid_t kOtherUser = 65534;  // nobody, on every Linux system
void BecomeUser(uid_t user) {
  if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
      setresuid(user, user, user) != 0) {
    _exit(99);
  }
}

// RunAs runs `work` in a child that has taken the identity of `user` (and
// its group), and returns the child's exit status: what `work` returns.
int RunAs(uid_t user, const std::function<int()>& work) {
  return RunInChild([&] {
    BecomeUser(user);
    _exit(work());
  });
}

// Also as another user in a folder of theirs with write and search but no
// read permission (0300), which takes new files all the same: the
// replacement is as crash-safe there as anywhere.
TEST(Crash, EndedBeforeAnyFileCallOfTheWriteLeavesTheFileWhole) {
  for (const bool unreadable_folder : {false, true}) {
    if (unreadable_folder && geteuid() != 0) {
      GTEST_SKIP() << "the unreadable folder needs root, to act as a second user";
    }
    for (const InPlace way : {InPlace{true}, InPlace{false}}) {
      TempDir counted;
      counted.Write("model.EBS", way.Before());
      platform::ClearFaults();
      ASSERT_TRUE(way.Run(counted));
      for (const Call step :
           {Call::kFileStat, Call::kFileCreate, Call::kFileWrite, Call::kFileSync,
            Call::kFileClose, Call::kFileRename, Call::kFolderSync}) {
        for (int nth = 1, calls = platform::CallCount(step); nth <= calls; ++nth) {
          SCOPED_TRACE(std::string(way.encrypt ? "cng_77x" : "cng_77z") +
                       (unreadable_folder ? " in a 0300 folder" : "") + ", call " +
                       std::to_string(nth) + " of kind " +
                       std::to_string(static_cast<int>(step)));
          TempDir dir;
          dir.Write("model.EBS", way.Before());
          const auto run = [&] {
            platform::ClearFaults();
            platform::InjectExit(step, nth);
            way.Run(dir);
            return 0;
          };
          if (unreadable_folder) {
            ASSERT_EQ(chown(dir.Path("model.EBS").c_str(), kOtherUser, kOtherUser), 0);
            ASSERT_EQ(chown(dir.root().c_str(), kOtherUser, kOtherUser), 0);
            ASSERT_EQ(chmod(dir.root().c_str(), 0300), 0);
          }
          EXPECT_EQ(unreadable_folder ? RunAs(kOtherUser, run) : RunInChild(run),
                    platform::kInjectedExitStatus);
          way.ExpectWhole(dir, true);
        }
      }
    }
  }
}

// Names planted where a temporary's name could once be foreseen (from the
// process's number), and links among them: the call makes its temporary
// under a name of its own all the same, crash-safe, and leaves every planted
// one as it was.
TEST(Crash, PlantedNamesAreNeitherFollowedNorInTheWay) {
  for (const InPlace way : {InPlace{true}, InPlace{false}}) {
    SCOPED_TRACE(way.encrypt ? "cng_77x" : "cng_77z");
    TempDir dir;
    dir.Write("model.EBS", way.Before());
    dir.Write("victim", "not to be touched");
    const int status = RunInChild([&] {
      for (int n = 1; n <= 100; ++n) {
        const std::string planted =
            dir.Path(".model.EBS.mirdcng-" + std::to_string(getpid()) + "-" +
                     std::to_string(n) + ".tmp");
        std::ignore = n % 2 == 0 ? symlink(dir.Path("victim").c_str(), planted.c_str())
                                 : close(creat(planted.c_str(), 0644));
      }
      platform::ClearFaults();
      platform::InjectExit(Call::kFileWrite, 1);  // a kill before the first byte
      way.Run(dir);
    });
    EXPECT_EQ(status, platform::kInjectedExitStatus);
    EXPECT_EQ(dir.Read("model.EBS"), way.Before()) << "written in place";
    EXPECT_EQ(dir.Read("victim"), BytesOf("not to be touched"));
    int temporaries = 0;
    for (const std::string& name : dir.List()) {
      if (name.find('-', sizeof(".model.EBS.mirdcng")) == std::string::npos &&
          name.starts_with(".model.EBS.mirdcng-")) {
        ++temporaries;
        EXPECT_EQ(name.size(), sizeof(".model.EBS.mirdcng-") - 1 + 16 + 4) << name;
      }
    }
    EXPECT_EQ(temporaries, 1) << "one temporary of its own, beside the planted names";
  }
}

// A file-size limit below the new file's size (and the old one's), with
// SIGXFSZ ignored, on the in-place road (the folder takes no new file): the
// write stops at the limit and the file is put back as it was, byte for byte.
// (With the default SIGXFSZ the process is killed mid-write, as it is ended
// at each write above.)
TEST(Crash, AFileSizeLimitLeavesTheFileAsItWas) {
  for (const InPlace way : {InPlace{true}, InPlace{false}}) {
    SCOPED_TRACE(way.encrypt ? "cng_77x" : "cng_77z");
    TempDir dir;
    dir.Write("model.EBS", way.Before());
    const int status = RunInChild([&] {
      const rlimit limit{1000, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::signal(SIGXFSZ, SIG_IGN);
      platform::ClearFaults();
      platform::FailEvery(Call::kFileCreate);
      _exit(way.Run(dir) ? 1 : 0);
    });
    EXPECT_EQ(status, 0) << "refused";
    EXPECT_EQ(dir.Read("model.EBS"), way.Before());
    way.ExpectWhole(dir, false);
  }
}

// WriteProcFile writes `text` into /proc/self/`name` in one write.
bool WriteProcFile(const char* name, const std::string& text) {
  const int file =
      open((std::string("/proc/self/") + name).c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  const bool written =
      write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(file) == 0 && written;
}

// EnterMountNamespace gives this process a mount namespace of its own: as
// root directly, otherwise inside a user namespace of its own in which its
// user and group map to themselves (unmapped, it could create no file, as a
// package build by an unprivileged user found).
bool EnterMountNamespace() {
  if (unshare(CLONE_NEWNS) == 0) {
    return true;
  }
  const uid_t user = geteuid();
  const gid_t group = getegid();
  return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
         WriteProcFile("setgroups", "deny") &&
         WriteProcFile("gid_map",
                       std::to_string(group) + " " + std::to_string(group) + " 1") &&
         WriteProcFile("uid_map",
                       std::to_string(user) + " " + std::to_string(user) + " 1");
}

// RunOnSmallTmpfs runs `work` in a child, on a tmpfs mounted with `options`
// over `dir` in a mount namespace of the child's own; the child's exit status
// is what `work` returns, kWorkThrew when it threw. Nothing when no such
// namespace can be had here.
constexpr int kWorkThrew = 78;
std::optional<int> RunOnSmallTmpfs(const TempDir& dir, const char* options,
                                   const std::function<int()>& work) {
  constexpr int kNoNamespace = 77;
  const int status = RunInChild([&] {
    if (!EnterMountNamespace() ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.root().c_str(), "tmpfs", 0, options) != 0) {
      _exit(kNoNamespace);
    }
    // The child must not go on into the rest of the suite on an exception.
    try {
      _exit(work());
    } catch (const std::exception& thrown) {
      std::fprintf(stderr, "in the small tmpfs: %s\n", thrown.what());
      _exit(kWorkThrew);
    }
  });
  return status == kNoNamespace ? std::nullopt : std::optional<int>(status);
}

// UseUpInodes makes empty files in `dir` until the device has no inode left.
void UseUpInodes(const TempDir& dir) {
  for (int i = 0; i < 10000; ++i) {
    const int made = open(dir.Path("inode-" + std::to_string(i)).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made < 0) {
      return;
    }
    close(made);
  }
}

// A device with no room for the new file, or with room but no inode for a
// temporary: the call fails with the system's reason, the old file stays, no
// temporary is left, and nothing is written in place instead.
TEST(Crash, AFullDeviceLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* label;
    const char* options;
    bool in_place;
    bool use_up_inodes;
    bool no_new_file = false;  // the folder refuses a temporary: written over
  };
  const Case cases[] = {
      {"no space, in place", "size=64k", true, false},
      {"no inode, another destination", "size=1m,nr_inodes=16", false, true},
      {"no inode, in place", "size=1m,nr_inodes=16", true, true},
      {"no space, written over in place", "size=64k", true, false, true},
  };
  const std::string old(8000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // Whole pages: the new file needs one more than the old one had.
    const std::string model(40960, 'c');
    const std::optional<int> failed = RunOnSmallTmpfs(dir, c.options, [&] {
      dir.Write("model.EBS", model);
      dir.Write("other.EBS", old);
      if (c.use_up_inodes) {
        UseUpInodes(dir);
      }
      if (c.no_new_file) {
        // Every page taken, then no temporary: the new content goes over
        // the old and stops where the device is full.
        std::ofstream filler(dir.Path("filler"), std::ios::binary);
        for (int i = 0; i < 64 && filler.write(old.data(), 1024); ++i) {
        }
        filler.close();
        platform::ClearFaults();
        platform::FailEvery(Call::kFileCreate);
      }
      const std::vector<std::string> before = dir.List();
      const std::string source = dir.Path("model.EBS");
      const std::string destination = c.in_place ? source : dir.Path("other.EBS");
      const Outcome outcome = EncryptOutcome(source, destination);
      // The exit status names the check that failed.
      return outcome.cause != Cause::kDestinationUnwritable ? 1
             : outcome.error != ENOSPC                      ? 2
             : dir.Read("model.EBS") != BytesOf(model)      ? 3
             : dir.Read("other.EBS") != BytesOf(old)        ? 3
             : dir.List() != before                         ? 4
                                                            : 0;
    });
    if (!failed) {
      GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    }
    EXPECT_EQ(*failed, 0) << "1: not refused as unwritable, 2: not ENOSPC, 3: a file "
                             "changed, 4: something left beside them, "
                          << kWorkThrew << ": a file could not be made (above)";
  }
}

// OpensForWriting reports whether this process may open `path` for writing,
// the decision fopen(path, "wb") leaves to the system.
bool OpensForWriting(const std::string& path) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    return false;
  }
  close(descriptor);
  return true;
}

// SetSysctl writes `value` into /proc/sys/`name` and returns what it held;
// nothing when it cannot be written here.
std::optional<std::string> SetSysctl(const std::string& name, const std::string& value) {
  const std::string path = "/proc/sys/" + name;
  std::ifstream in(path);
  std::string held;
  if (!(in >> held)) {
    return std::nullopt;
  }
  std::ofstream out(path);
  if (!(out << value << std::flush)) {
    return std::nullopt;
  }
  return held;
}

// Who may write a destination is decided as fopen(dst, "wb") decides it, by
// the file's own permission and the system's rules for links, never by the
// folder alone: a user cannot replace root's 0644 file in a folder anyone
// may write, nor a read-only file of their own, and may write root's 0666
// file in a sticky folder (in place: it may not be replaced by a rename
// there); root's call does not follow a link another user planted in a
// sticky folder where the system forbids following it.
TEST(Permissions, AreDecidedAsForFopen) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as a second user";
  }
  struct Case {
    const char* label;
    mode_t folder_mode;
    uid_t file_owner;
    mode_t file_mode;
    uid_t caller;
    bool planted_link;  // dst is a link the other user made to the file
  };
  const Case cases[] = {
      {"root's 0644 file, world-writable folder", 0777, 0, 0644, kOtherUser, false},
      {"the user's own 0444 file", 0755, kOtherUser, 0444, kOtherUser, false},
      {"root's 0666 file, sticky folder", 01777, 0, 0666, kOtherUser, false},
      {"a planted link to root's file, sticky folder", 01777, 0, 0644, 0, true},
  };
  const std::optional<std::string> protection = SetSysctl("fs/protected_symlinks", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.Write("plain.EBS", "content");
    fs::create_directory(dir.Path("shared"));
    fs::create_directory(dir.Path("kept"));
    const std::string file =
        dir.Path(c.planted_link ? "kept/file.EBS" : "shared/file.EBS");
    const std::string destination = dir.Path("shared/file.EBS");
    dir.Write(c.planted_link ? "kept/file.EBS" : "shared/file.EBS", "old");
    ASSERT_EQ(chown(file.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chmod(file.c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(dir.Path("shared").c_str(), c.folder_mode), 0);
    if (c.planted_link) {
      ASSERT_EQ(
          RunAs(kOtherUser, [&] { return symlink(file.c_str(), destination.c_str()); }),
          0);
    }
    // Bit 0: fopen may write it; bit 1: cng_77x did.
    const int decided = RunAs(c.caller, [&] {
      int err = -1;
      return (OpensForWriting(destination) ? 1 : 0) |
             (cng_77x(dir.Path("plain.EBS").c_str(), destination.c_str(), "", err) ? 2
                                                                                   : 0);
    });
    ASSERT_LT(decided, 4) << "the child failed";
    const bool written = (decided & 2) != 0;
    EXPECT_EQ(written, (decided & 1) != 0) << "decided otherwise than fopen";
    const Bytes now =
        dir.Read(c.planted_link ? "kept/file.EBS" : "shared/file.EBS").value();
    EXPECT_EQ(now == BytesOf("old"), !written);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.file_owner) << "the file keeps its owner";
    EXPECT_EQ(info.st_mode & 07777, c.file_mode) << "and its permissions";
    if (c.planted_link && protection) {
      EXPECT_FALSE(written) << "the system forbids following the link here";
    }
  }
  if (protection) {
    SetSysctl("fs/protected_symlinks", *protection);
  }
}

// Another user who watches the folder and opens every temporary the moment it
// appears gets none of them: a temporary is readable by its owner alone
// until it has the destination's permissions (here 0600, root's).
TEST(Permissions, NoOtherUserReadsTheTemporary) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to watch as a second user";
  }
  constexpr int kCalls = 40;
  TempDir dir;
  fs::create_directory(dir.Path("out"));
  const Bytes content = PatternBytes(1 << 20, 9);
  dir.Write("plain.EBS", content);
  int err = -1;
  ASSERT_TRUE(
      cng_77x(dir.Path("plain.EBS").c_str(), dir.Path("sealed.EBS").c_str(), "", err));
  dir.Write("out/file.EBS", "old");
  ASSERT_EQ(chmod(dir.Path("out/file.EBS").c_str(), 0600), 0);
  const mode_t umask_before = umask(022);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t watcher = fork();
  if (watcher == 0) {
    // Exit status: how many temporaries it opened; 100 when it saw none.
    close(ready[0]);
    BecomeUser(kOtherUser);
    alarm(60);  // never outlives the test, should an event be missed
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir.Path("out").c_str(), IN_CREATE) < 0) {
      _exit(98);
    }
    std::ignore = write(ready[1], "r", 1);
    int seen = 0;
    int opened = 0;
    alignas(inotify_event) char events[4096];
    while (seen < kCalls) {
      const ssize_t got = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const int file = openat(AT_FDCWD, (dir.Path("out/") + event->name).c_str(),
                                O_RDONLY | O_CLOEXEC);
        ++seen;
        if (file >= 0) {
          ++opened;
          close(file);
        }
      }
    }
    _exit(opened);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  for (int call = 0; call < kCalls; ++call) {
    ASSERT_TRUE(cng_77z(dir.Path("sealed.EBS").c_str(), dir.Path("out/file.EBS").c_str(),
                        "", err));
  }
  umask(umask_before);
  int status = 0;
  waitpid(watcher, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the watcher did not end by itself";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "temporaries another user could open";
  EXPECT_EQ(dir.Read("out/file.EBS"), content);
}

}  // namespace
}  // namespace mirdcng::testing
