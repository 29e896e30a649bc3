// What the platform layer reports when the system refuses it: each failure an
// Outcome whose cause says what failed and whose error is the system's
// reason, and whatever else the call gives (the bytes read before a failure,
// no file left behind) as its out-parameter says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fileops/call_frame.h"
#include "fileops/source_codec.h"
#include "platform/command/folder.h"
#include "platform/command/replacement_steps.h"
#include "platform/command/standard_streams.h"
#include "platform/command/text_file.h"
#include "platform/command/writers.h"
#include "platform/files/readable_file.h"
#include "platform/files/replacement.h"
#include "platform/files/writable_file.h"
#include "platform/outcome.h"
#include "platform/testing/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace mirdcng::testing {
namespace {

namespace fs = std::filesystem;
using platform::Call;

// ExpectOutcome checks that `outcome` is `cause` with the system's reason
// `error`.
void ExpectOutcome(const Outcome& outcome, Cause cause, int error) {
  EXPECT_EQ(outcome.cause, cause);
  EXPECT_EQ(outcome.error, error);
}

std::span<const std::uint8_t> BytesView(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Why a source did not open is its status, set where it was refused; the
// readings take a refused open for a failed read, the reason kept, and the
// exports' frame gives code 3 for each refusal a source can meet.
TEST(FileOutcomes, ASourceThatDidNotOpenSaysWhyAsItsStatus) {
  TempDir dir;
  fs::create_directory(dir.Path("folder"));
  dir.Write("file", "content");
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  const int writer = open(dir.Path("file").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct Case {
    const char* label;
    platform::ReadableFile opened;
    Outcome expected;
    int code;  // what the exports' frame makes of it
  };
  Case cases[] = {
      {"no such file",
       platform::OpenForReading(dir.Path("missing").c_str()),
       {Cause::kSourceCannotOpen, ENOENT},
       3},
      {"a folder",
       platform::OpenForReading(dir.Path("folder").c_str()),
       {Cause::kSourceNotRegular, 0},
       3},
      {"a FIFO no process writes to",
       platform::OpenFifo(dir.Path("fifo").c_str()),
       {Cause::kSourceNoWriter, 0},
       3},
      {"a file as a FIFO",
       platform::OpenFifo(dir.Path("file").c_str()),
       {Cause::kSourceNotRegular, 0},
       3},
      {"a file this process writes",
       platform::OpenDenyingWriters(dir.Path("file").c_str()),
       {Cause::kSourceHeldForWriting, 0},
       0},
      {"never opened", platform::ReadableFile(), {Cause::kSourceCannotOpen, EIO}, 3},
  };
  close(writer);
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(c.opened);
    ExpectOutcome(c.opened.status(), c.expected.cause, c.expected.error);
    const Outcome read = SourceNotOpened(c.opened);
    if (c.expected.cause == Cause::kSourceCannotOpen) {
      ExpectOutcome(read, Cause::kSourceReadFailed, c.expected.error);
    } else {
      ExpectOutcome(read, c.expected.cause, c.expected.error);
    }
    EXPECT_EQ(ResultCodeOf(c.expected.cause), c.code);
  }
  ExpectOutcome(platform::CheckOpensForReading(dir.Path("missing").c_str()),
                Cause::kSourceCannotOpen, ENOENT);
  ExpectOutcome(platform::CheckOpensForReading(dir.Path("folder").c_str()),
                Cause::kSourceNotRegular, 0);
  EXPECT_TRUE(platform::CheckOpensForReading(dir.Path("file").c_str()).done());

  // A file moved from is no file, and says so; the one it went to opened.
  platform::ReadableFile first = platform::OpenForReading(dir.Path("file").c_str());
  const platform::ReadableFile second = std::move(first);
  EXPECT_TRUE(second.status().done());
  ExpectOutcome(first.status(), Cause::kSourceCannotOpen, EIO);
}

// A read that fails part way says how many bytes came before it, with the
// system's reason; one that meets the end is done, short.
TEST(FileOutcomes, AFailedReadCountsWhatCameBeforeIt) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  platform::ReadableFile source = platform::ReadableFile::Adopt(ends[0], true);
  std::uint8_t into[8] = {};
  std::size_t got = 99;
  {
    // The first read gives the three bytes there; the second, which would
    // wait for more, fails.
    platform::ClearFaults();
    platform::InjectFileError(Call::kFileRead, 2, ENXIO);
    ExpectOutcome(source.Read(into, got), Cause::kSourceReadFailed, ENXIO);
    platform::ClearFaults();
  }
  EXPECT_EQ(got, 3U);
  EXPECT_EQ(std::string(into, into + 3), "abc");
  close(ends[1]);
  EXPECT_TRUE(source.Read(into, got).done());
  EXPECT_EQ(got, 0U) << "the end, after the writer went";

  TempDir dir;
  dir.Write("file", "0123456789");
  platform::ReadableFile file = platform::OpenForReading(dir.Path("file").c_str());
  EXPECT_TRUE(file.ReadAt(7, into, got).done());
  EXPECT_EQ(got, 3U);
  platform::ClearFaults();
  platform::InjectFileError(Call::kFileRead, 1, EIO);
  ExpectOutcome(file.ReadAt(0, into, got), Cause::kSourceReadFailed, EIO);
  platform::ClearFaults();
  EXPECT_EQ(got, 0U);
}

// A write or close the system refuses is kDestinationUnwritable with its
// reason; a failed close still lets the file go.
TEST(FileOutcomes, AWriteOrCloseRefusedSaysWhy) {
  TempDir dir;
  platform::Replacement replacement =
      platform::Replacement::Begin(dir.Path("out").c_str());
  ASSERT_EQ(replacement.state(), platform::Replacement::State::kReady);
  ASSERT_TRUE(replacement.status().done());
  platform::WritableFile& temporary = replacement.temporary();
  platform::ClearFaults();
  platform::InjectFileError(Call::kFileWrite, 1, ENOSPC);
  ExpectOutcome(temporary.Write(BytesView("abcd")), Cause::kDestinationUnwritable,
                ENOSPC);
  platform::InjectFault(Call::kFileClose, 1);
  ExpectOutcome(temporary.Close(), Cause::kDestinationUnwritable, EIO);
  platform::ClearFaults();
  EXPECT_FALSE(temporary);
  EXPECT_TRUE(temporary.Close().done()) << "closing no file";
  // A commit without its temporary fails, and leaves no file behind.
  EXPECT_EQ(replacement.Commit().cause, Cause::kDestinationUnwritable);
  replacement = platform::Replacement();
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

// How a replacement's steps end: the state Begin left, and each later step's
// own Outcome; an in-place write of a file that does not exist has nothing
// to open.
TEST(FileOutcomes, EachStepOfAReplacementReportsItsOwnFailure) {
  TempDir dir;
  fs::create_directory(dir.Path("folder"));
  const platform::Replacement folder =
      platform::Replacement::Begin(dir.Path("folder").c_str());
  EXPECT_EQ(folder.state(), platform::Replacement::State::kNotRegular);
  ExpectOutcome(folder.status(), Cause::kDestinationNotRegular, 0);
  const platform::Replacement nowhere =
      platform::Replacement::Begin(dir.Path("missing/out").c_str());
  EXPECT_EQ(nowhere.state(), platform::Replacement::State::kNoTemporary);
  ExpectOutcome(nowhere.status(), Cause::kDestinationUnwritable, ENOENT);

  platform::WritableFile file;
  {
    platform::Replacement fresh = platform::Replacement::Begin(dir.Path("new").c_str());
    EXPECT_TRUE(fresh.RenameRefusal().done());
    ExpectOutcome(fresh.InPlace(file), Cause::kDestinationUnwritable, EBADF);
    EXPECT_FALSE(file);
  }
  dir.Write("old", "before");
  {
    platform::Replacement old = platform::Replacement::Begin(dir.Path("old").c_str());
    ASSERT_TRUE(old.InPlace(file).done());
    ASSERT_TRUE(file.Write(BytesView("new")).done());
    platform::ClearFaults();
    platform::InjectFault(Call::kFileSync, 1);
    ExpectOutcome(old.EndInPlace(std::move(file), 3), Cause::kDestinationUnwritable, EIO);
    platform::ClearFaults();
  }
  EXPECT_EQ(dir.Read("old"), BytesOf("new")) << "cut, though not made durable";

  platform::ClearFaults();
  platform::InjectFileError(Call::kFileRename, 1, EXDEV);
  platform::Replacement renamed = platform::Replacement::Begin(dir.Path("old").c_str());
  ASSERT_TRUE(renamed.temporary().Write(BytesView("newer")).done());
  ExpectOutcome(renamed.Commit(), Cause::kDestinationUnwritable, EXDEV);
  platform::ClearFaults();
  EXPECT_EQ(dir.Read("old"), BytesOf("new"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder", "old"}))
      << "the failed rename's temporary removed";
}

// The batch's steps, on a replacement that has no temporary to commit, fail
// rather than rename or sync what is not there.
TEST(FileOutcomes, TheBatchsStepsRefuseAReplacementWithoutItsTemporary) {
  TempDir dir;
  fs::create_directory(dir.Path("folder"));
  platform::Replacement refused =
      platform::Replacement::Begin(dir.Path("folder").c_str());
  using platform::ReplacementSteps;
  ExpectOutcome(ReplacementSteps::SyncTemporary(refused), Cause::kDestinationUnwritable,
                EBADF);
  ExpectOutcome(ReplacementSteps::SyncFileSystem(refused), Cause::kDestinationUnwritable,
                EBADF);
  EXPECT_EQ(ReplacementSteps::RenameSynced(refused).cause, Cause::kDestinationUnwritable);
  EXPECT_EQ(ReplacementSteps::Volume(refused), 0U);
  EXPECT_FALSE(ReplacementSteps::FolderIdentity(refused));

  // A failed barrier says why, and the temporary stays to be synced alone.
  platform::Replacement ready = platform::Replacement::Begin(dir.Path("out").c_str());
  ASSERT_TRUE(ready.temporary().Write(BytesView("x")).done());
  platform::ClearFaults();
  platform::InjectFileError(Call::kFileSync, 1, EROFS);
  ExpectOutcome(ReplacementSteps::SyncFileSystem(ready), Cause::kDestinationUnwritable,
                EROFS);
  platform::ClearFaults();
  EXPECT_TRUE(ReplacementSteps::SyncTemporary(ready).done());
  EXPECT_TRUE(ReplacementSteps::RenameSynced(ready).done());
  EXPECT_EQ(dir.Read("out"), BytesOf("x"));
}

// A folder the system refuses, or a name in it, is kFolderFailed with the
// reason; one never had says EBADF, one failed without a reason EIO.
TEST(FileOutcomes, AFolderOrANameInItRefusedSaysWhy) {
  TempDir dir;
  dir.Write("file", "content");
  fs::create_directory(dir.Path("sub"));
  const platform::Folder top = platform::Folder::Open(dir.root().string());
  ASSERT_TRUE(top.ok());
  ExpectOutcome(top.Below("file").status(), Cause::kFolderFailed, ENOTDIR);
  ExpectOutcome(platform::Folder::Open(dir.Path("missing")).status(),
                Cause::kFolderFailed, ENOENT);
  ExpectOutcome(platform::Folder().status(), Cause::kFolderFailed, EBADF);
  ExpectOutcome(platform::Folder::Failed(0).status(), Cause::kFolderFailed, EIO);

  platform::FolderEntry entry;
  ExpectOutcome(top.Look("missing", entry), Cause::kFolderFailed, ENOENT);
  ASSERT_TRUE(top.Look("file", entry).done());
  EXPECT_EQ(entry.kind, platform::FolderEntry::Kind::kFile);
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(top.List(entries).done());
  EXPECT_EQ(entries.size(), 2U);
  ExpectOutcome(top.Remove("missing"), Cause::kFolderFailed, ENOENT);
  ExpectOutcome(top.RemoveOwn("sub"), Cause::kFolderFailed, EPERM);
  EXPECT_TRUE(dir.Exists("sub")) << "a folder is never removed as a file";
  EXPECT_TRUE(top.RemoveOwn("file").done());
  EXPECT_FALSE(dir.Exists("file"));
  // Below a folder that failed, everything fails as it did.
  const platform::Folder failed = top.Below("missing");
  ExpectOutcome(failed.List(entries), Cause::kFolderFailed, ENOENT);
  EXPECT_TRUE(entries.empty());
  ExpectOutcome(platform::ReplacementSteps::BeginAt(failed, "x").status(),
                Cause::kDestinationUnwritable, ENOENT);
  ExpectOutcome(platform::OpenForReadingAt(failed, "x").status(),
                Cause::kSourceCannotOpen, ENOENT);
}

// The command's own reads and spool: an argument file that cannot be had is
// refused with the reason and gives no text; a spool that cannot be made
// says so.
TEST(FileOutcomes, TheCommandsFilesSayWhyTheyCannotBeHad) {
  TempDir dir;
  std::string text = "left over";
  ExpectOutcome(platform::ReadTextFile(dir.Path("missing").c_str(), text),
                Cause::kSourceCannotOpen, ENOENT);
  EXPECT_EQ(text, "");
  ExpectOutcome(platform::ReadTextFile(dir.root().c_str(), text),
                Cause::kSourceReadFailed, EISDIR);
  dir.Write("args", "a\nb");
  ASSERT_TRUE(platform::ReadTextFile(dir.Path("args").c_str(), text).done());
  EXPECT_EQ(text, "a\nb");

  const char* tmpdir = std::getenv("TMPDIR");
  const std::string kept = tmpdir != nullptr ? tmpdir : "";
  ASSERT_EQ(setenv("TMPDIR", dir.Path("missing").c_str(), 1), 0);
  platform::WritableFile spool;
  const Outcome made = platform::OpenSpool(spool);
  if (tmpdir != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ExpectOutcome(made, Cause::kSpoolUnwritable, ENOENT);
  EXPECT_FALSE(spool);
}

}  // namespace
}  // namespace mirdcng::testing
