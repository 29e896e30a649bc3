// The mirdcng command's own logic, apart from the library: the values and
// forms of its command line, the walk of its PATHs, and the memory budget of
// its workers, and the pump that overlaps a streamed file's steps, with
// real seals and unseals through it (under ThreadSanitizer in the tsan
// preset); Bazel's forms of its command line, its persistent worker's
// messages and their serving; and the buffered reading of git's batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/command/standard_streams.h"
#include "tests/support/temp_dir.h"
#include "tools/io/buffered_input.h"
#include "tools/io/chunk_threads.h"
#include "tools/io/messages.h"
#include "tools/io/spooled.h"
#include "tools/many/exclusion.h"
#include "tools/many/name_list.h"
#include "tools/many/persistent_worker.h"
#include "tools/many/progress.h"
#include "tools/many/stale_temporaries.h"
#include "tools/many/tree_walk.h"
#include "tools/many/work_messages.h"
#include "tools/many/work_pool.h"
#include "tools/parsing/command_forms.h"
#include "tools/parsing/nearest_names.h"

namespace mirdcng::tool {
namespace {

using testing::TempDir;

TEST(CommandFormsTest, ParseCountTakesWholeNumbersWithinTheirBoundAndBinaryUnits) {
  constexpr std::uint64_t kG = std::uint64_t{1} << 30;
  struct Case {
    const char* text;
    std::uint64_t plain;   // up to 1024, no unit taken (0: refused)
    std::uint64_t scaled;  // up to 1 GiB, K, M and G taken
  };
  const Case cases[] = {
      {"1", 1, 1},     {"1024", 1024, 1024}, {"1025", 0, 1025},
      {"", 0, 0},      {"x", 0, 0},          {"12x", 0, 0},
      {"-3", 0, 0},    {"K", 0, 0},          {"2K", 0, 2048},
      {"2k", 0, 2048}, {"2KB", 0, 2048},     {"2KiB", 0, 2048},
      {"2Kb", 0, 0},   {"2KiBs", 0, 0},      {"512M", 0, 512U << 20},
      {"1G", 0, kG},   {"2G", 0, 0},         {"2Q", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCount(c.text, 1024, false), c.plain) << "'" << c.text << "'";
    EXPECT_EQ(ParseCount(c.text, kG, true), c.scaled) << "'" << c.text << "' scaled";
  }
  // Digits that would wrap around before the bound is reached.
  EXPECT_EQ(ParseCount("18446744073709551617", ~std::uint64_t{0}, false), 0U);
}

// Given is a command line's arguments: `paths`, and the options that
// `flags` names: -i, -o d, --host-names, -r, -q, -v, --tag-file t.
Arguments Given(std::vector<std::string> paths, const std::string& flags) {
  Arguments arguments;
  arguments.paths = std::move(paths);
  arguments.in_place = flags.find('i') != std::string::npos;
  arguments.output_dir = flags.find('o') != std::string::npos ? "d" : "";
  arguments.host_names = flags.find('h') != std::string::npos;
  arguments.recursive = flags.find('r') != std::string::npos;
  arguments.quiet = flags.find('q') != std::string::npos;
  arguments.verbose = flags.find('v') != std::string::npos;
  arguments.tag_file = flags.find('f') != std::string::npos ? "t" : "";
  return arguments;
}

// RawOf is what the parser reads as text for the options `flags` names: -j 0,
// --memory 2Q, --progress, --no-progress, -t.
RawValues RawOf(const std::string& flags) {
  RawValues raw;
  raw.jobs = flags.find('j') != std::string::npos ? "0" : "";
  raw.memory = flags.find('m') != std::string::npos ? "2Q" : "";
  raw.progress = flags.find('P') != std::string::npos;
  raw.no_progress = flags.find('N') != std::string::npos;
  raw.tag_given = flags.find('t') != std::string::npos;
  return raw;
}

TEST(CommandFormsTest, CheckFormPicksTheFormOrSaysWhatIsWrong) {
  struct Case {
    const char* command;
    std::vector<std::string> paths;
    const char* flags;  // as Given and RawOf take them
    const char* wrong;  // what the message begins with
  };
  const Case cases[] = {
      {"encrypt", {"a"}, "", "DST is missing; for files in place, give -i"},
      {"encrypt", {}, "", "SRC and DST are missing"},
      {"decrypt", {"a", "b", "c"}, "", "more than SRC and DST"},
      {"encrypt", {"a"}, "io", "give -i or -o DIR, not both"},
      {"encrypt", {"a"}, "ih", "--host-names is for the form SRC DST"},
      {"decrypt", {}, "o", "no PATH given"},
      {"encrypt", {"a", "b"}, "r", "-r walks folders for -i or -o DIR"},
      {"verify", {}, "", "no PATH given"},
      {"inspect", {}, "", "FILE is missing"},
      {"verify", {"a"}, "j", "-j takes a number of files from 1 to 1024, not '0'"},
      {"verify", {"a"}, "m", "--memory takes a size such as 512M or 2G, not '2Q'"},
      {"verify", {"a"}, "PN", "give --progress or --no-progress, not both"},
      {"decrypt", {"a", "b"}, "ft", "give -t or --tag-file, not both"},
  };
  for (const Case& c : cases) {
    Arguments arguments = Given(c.paths, c.flags);
    EXPECT_EQ(CheckForm(c.command, RawOf(c.flags), arguments).rfind(c.wrong, 0), 0U)
        << c.command << " " << c.flags << ": " << c.wrong;
  }

  // git: a filter is given one file, the guard no tag, its hook a name.
  const Case git[] = {
      {"clean", {"a", "b"}, "", "git clean is given one file, git's %f"},
      {"check", {}, "f", "git check takes no tag"},
      {"hook", {"post-commit"}, "", "git hook writes pre-commit or pre-receive"},
      {"smuge", {}, "", "git has no action 'smuge' (did you mean 'smudge'?)"},
      {"hook", {"pre-receive"}, "", ""},
      {"smudge", {"assets/a"}, "f", ""},
  };
  for (const Case& c : git) {
    Arguments arguments = Given(c.paths, c.flags);
    arguments.action = c.command;
    const std::string said = CheckForm("git", RawOf(c.flags), arguments);
    EXPECT_TRUE(*c.wrong != '\0' ? said.rfind(c.wrong, 0) == 0 : said.empty())
        << "git " << c.command << ": '" << said << "', not '" << c.wrong << "'";
  }

  // A right line: SRC DST taken from the paths, values read, -q without a
  // line unless one is asked for.
  Arguments files = Given({"in", "out"}, "q");
  ASSERT_EQ(CheckForm("encrypt", {"4", "2K", false, false, true}, files), "");
  EXPECT_EQ(files.source, "in");
  EXPECT_EQ(files.destination, "out");
  EXPECT_TRUE(files.paths.empty());
  EXPECT_EQ(files.jobs, 4U);
  EXPECT_EQ(files.memory, 2048U);
  EXPECT_TRUE(files.tag_given);
  EXPECT_EQ(files.progress, ProgressChoice::kHidden);
  Arguments many = Given({"a", "b", "c"}, "qi");
  ASSERT_EQ(CheckForm("decrypt", {"", "", true, false, false}, many), "");
  EXPECT_EQ(many.paths.size(), 3U);
  EXPECT_EQ(many.progress, ProgressChoice::kShown);
}

// A mistyped command or option is met with the names it most likely meant:
// those it begins, else those fewest edits away (a swap of two letters is
// one), within a third of its length; a word too short to tell gets none.
TEST(CommandFormsTest, NearestNamesAreThoseAWordBeginsOrFewestEditsAway) {
  EXPECT_EQ(EditDistance("encrpyt", "encrypt"), 1U);
  EXPECT_EQ(EditDistance("", "cat"), 3U);
  EXPECT_EQ(EditDistance("verify", "verfy"), 1U);
  EXPECT_EQ(EditDistance("inspect", "insect"), 1U);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3U);
  const std::vector<std::string> commands = {"encrypt", "decrypt", "verify",
                                             "cat",     "inspect", "help"};
  const std::vector<std::string> options = {"--tag", "--tag-file", "--exclude",
                                            "--exclude-vcs", "--force"};
  struct Case {
    const char* word;
    const std::vector<std::string>& names;
    std::vector<std::string> nearest;
  };
  const Case cases[] = {
      {"encrpyt", commands, {"encrypt"}},
      {"cta", commands, {"cat"}},
      {"crypt", commands, {}},         // two edits from both: more than a third
      {"vrfy", commands, {"verify"}},  // its letters dropped, the first kept
      {"frobnicate", commands, {}},
      {"--tag-fil", options, {"--tag-file"}},
      {"--tag-fil=x", options, {"--tag-file"}},
      {"--exc", options, {"--exclude", "--exclude-vcs"}},
      {"--forse", options, {"--force"}},
      {"--fo", options, {}},
      {"-9", options, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestNames(c.word, c.names), c.nearest) << c.word;
  }
  EXPECT_EQ(DidYouMean("--exc", options),
            " (did you mean '--exclude' or '--exclude-vcs'?)");
  EXPECT_EQ(DidYouMean("-9", options), "");
}

// Below is `path` below the folder `dir`, with forward slashes on every
// system.
std::string Below(const std::string& path, const TempDir& dir) {
  std::string below = path.substr(dir.Path("").size());
  std::replace(below.begin(), below.end(), '\\', '/');
  return below;
}

// Sources lists what a walk found, each as its path below `dir`.
std::vector<std::string> Sources(const Walk& walk, const TempDir& dir) {
  std::vector<std::string> sources;
  for (const WorkItem& item : walk.items) {
    sources.push_back(Below(item.source, dir));
  }
  return sources;
}

TEST(TreeWalkTest, WalksFoldersInNameOrderOnceEachAndPassesOverWhatIsNoFile) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.root() / "top" / "b" / "c");
  for (const char* name : {"top/z", "top/a", "top/b/c/deep", "top/b/file", "one"}) {
    dir.Write(name, name);
  }
  // A temporary that a run is writing is passed over; one that no run holds
  // open any more was left by a killed run, and is named.
  dir.Write("top/.z.mirdcng-0123456789abcdef.tmp", "a replacement's temporary");
  std::ofstream written(dir.root() / "top" / ".z.mirdcng-0123456789abcdef.tmp",
                        std::ios::app);
  dir.Write("top/b/.file.mirdcng-fedcba9876543210.tmp", "a killed run's temporary");
  std::size_t no_files = 1;
#if !defined(_WIN32)
  fs::create_symlink("../one", dir.root() / "top" / "link");
  fs::create_directory_symlink("b", dir.root() / "top" / "folder-link");
  no_files += 2;
#endif
  const Walk walk =
      WalkPaths({dir.Path("top"), dir.Path("one"), dir.Path("top/a")},
                {true, false, dir.Path("out"), false, false, {}, false, nullptr});
  EXPECT_EQ(Sources(walk, dir), (std::vector<std::string>{"top/a", "top/b/c/deep",
                                                          "top/b/file", "top/z", "one"}));
  EXPECT_EQ(walk.passed_over, no_files);
  EXPECT_EQ(walk.status, kExitOk);
  ASSERT_EQ(walk.stale.size(), 1U);
  EXPECT_EQ(Below(walk.stale[0], dir), "top/b/.file.mirdcng-fedcba9876543210.tmp");
  EXPECT_EQ(ReportStale(walk, false, false), kExitFailed);
  // Each output at its place below DIR, named from its PATH down.
  EXPECT_EQ(Below(walk.items[1].output, dir), "out/b/c/deep");
  EXPECT_EQ(Below(walk.items[4].output, dir), "out/one");
  EXPECT_EQ(walk.items[1].below, (std::vector<std::string>{"b", "c", "deep"}));
  EXPECT_NE(walk.items[1].top, nullptr);
  EXPECT_EQ(walk.items[4].top, nullptr);
  // In place, each file is its own output; DIR inside a folder walked is
  // passed over, and two files with one output are not both there.
  const Walk in_place =
      WalkPaths({dir.Path("top/b")}, {true, true, "", false, false, {}, false, nullptr});
  ASSERT_EQ(in_place.items.size(), 2U);
  EXPECT_EQ(in_place.items[0].output, in_place.items[0].source);
  fs::create_directories(dir.root() / "top" / "out");
  dir.Write("top/out/old", "a result of before");
  const Walk nested =
      WalkPaths({dir.Path("top")},
                {true, false, dir.Path("top/out"), false, false, {}, false, nullptr});
  EXPECT_EQ(nested.items.size(), 4U);
  EXPECT_EQ(nested.passed_over, no_files + 1);
  dir.Write("top/b/a", "another a");
  const Walk clash = WalkPaths({dir.Path("top/a"), dir.Path("top/b/a")},
                               {false, false, "flat", false, false, {}, false, nullptr});
  EXPECT_TRUE(Sources(clash, dir).empty()) << "one of two files with one output was kept";
  EXPECT_EQ(clash.status, kExitFailed);
  EXPECT_EQ(clash.failed, 2U);
}

TEST(TreeWalkTest, RefusesPathsItCannotWalkWithTheirStatus) {
  TempDir dir;
  std::filesystem::create_directory(dir.root() / "folder");
  struct Case {
    std::string path;
    bool recursive;
    int status;
  };
  const Case cases[] = {
      {dir.Path("folder"), false, kExitNoSource},
      {dir.Path("missing"), true, kExitNoSource},
      {"-", true, kExitUsage},
  };
  for (const Case& c : cases) {
    const Walk walk =
        WalkPaths({c.path}, {c.recursive, true, "", false, false, {}, false, nullptr});
    EXPECT_TRUE(walk.items.empty()) << c.path;
    EXPECT_EQ(walk.status, c.status) << c.path;
  }
  EXPECT_TRUE(IsTemporary(".x.mirdcng-0123456789abcdef.tmp"));
  EXPECT_TRUE(IsTemporary("." + std::string(100, 'n') + ".mirdcng-ghijklmnopqrstuv.tmp"));
  EXPECT_FALSE(IsTemporary("x.mirdcng-0123456789abcdef.tmp"));
  EXPECT_FALSE(IsTemporary(".x.mirdcng-0123456789abcde.tmp"));
  EXPECT_FALSE(IsTemporary(".x.mirdcng-zzzzzzzzzzzzzzzz.tmp"));  // not its alphabet
  EXPECT_FALSE(IsTemporary(".x.mirdcng-0123456789ABCDEF.tmp"));
  EXPECT_FALSE(IsTemporary("..mirdcng-0123456789abcdef.tmp"));  // no name
  EXPECT_FALSE(
      IsTemporary("." + std::string(101, 'n') + ".mirdcng-0123456789abcdef.tmp"));
}

TEST(TreeWalkTest, ExcludesAsTarMatchesAndReadsNameListsAsTarDoes) {
  struct Case {
    const char* pattern;  // null: --exclude-vcs alone
    const char* path;
    bool excluded;
  };
  const Case cases[] = {
      // A glob, whole, on the path or on any tail of it that begins a name.
      {"*.tmp", "a.tmp", true},
      {"*.tmp", "deep/er/a.tmp", true},
      {"*.tmp", "a.tmpx", false},
      {"cache", "x/cache", true},
      {"cache", "x/cached", false},
      {"cache", "cache/", true},
      {"assets/raw", "game/assets/raw", true},
      {"assets/raw", "assets/rawer", false},
      {"ets/raw", "assets/raw", false},  // a tail begins a name
      {"a*c", "a/b/c", true},            // * matches a slash, as tar's
      {"a?c", "a/c", true},
      {".*", "x/.hidden", true},
      {".*", "x/y", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[^ab]x", "cx", true},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"[", "[", true},  // an unclosed set is a character
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"*", "", true},
      {"", "x", false},
      // The folders and files of version control, as names, at any depth.
      {nullptr, ".git", true},
      {nullptr, "w/.git/objects/ab", true},
      {nullptr, "w/.gitignore", true},
      {nullptr, "CVS", true},
      {nullptr, ".svn/entries", true},
      {nullptr, ".hg", true},
      {nullptr, ".bzr", true},
      {nullptr, "w/.github", false},
      {nullptr, "cvs", false},
  };
  for (const Case& c : cases) {
    Exclusion exclusion;
    exclusion.vcs = c.pattern == nullptr;
    if (c.pattern != nullptr) {
      exclusion.patterns.emplace_back(c.pattern);
    }
    EXPECT_EQ(exclusion.Excludes(c.path), c.excluded)
        << (c.pattern != nullptr ? c.pattern : "--exclude-vcs") << " on " << c.path;
  }
  // Below a folder given, never the folder itself: ".*" leaves out the dot
  // files of ".", and a file given is matched as given.
  TempDir dir;
  std::filesystem::create_directories(dir.root() / "top" / ".git");
  dir.Write("top/.git/config", "c");
  dir.Write("top/.hidden", "h");
  dir.Write("top/kept.txt", "k");
  dir.Write("top/skip.tmp", "s");
  const Walk walk =
      WalkPaths({dir.Path("top"), dir.Path("top/skip.tmp")},
                {true, true, "", false, false, {{".*", "*.tmp"}, true}, false, nullptr});
  EXPECT_EQ(Sources(walk, dir), std::vector<std::string>{"top/kept.txt"});
  EXPECT_EQ(walk.passed_over, 0U);
  // A list's names, at line ends or at NULs; empty ones are passed over.
#if defined(_WIN32)
  EXPECT_EQ(SplitNames("\xEF\xBB\xBF"
                       "a b\r\n\r\n-c\r\nlast",
                       false),
            (std::vector<std::string>{"a b", "-c", "last"}));
#else
  EXPECT_EQ(SplitNames("a b\n\n-c\r\nlast", false),
            (std::vector<std::string>{"a b", "-c\r", "last"}));
#endif
  EXPECT_EQ(SplitNames(std::string("line\nbreak\0\0x\0", 15), true),
            (std::vector<std::string>{"line\nbreak", "x"}));
}

TEST(WorkPoolTest, HoldsNoMoreThanTheBudgetAndRunsALargerFileAlone) {
  struct Case {
    std::vector<std::uint64_t> held;
    PoolLimits limits;
    std::size_t most_at_once;  // at most
  };
  const Case cases[] = {
      {{100, 100, 100, 100, 100, 100}, {4, 250}, 2},
      {{100, 100, 100, 100, 100, 100}, {3, 1000}, 3},
      {{100, 300, 100, 100}, {4, 250}, 2},
      {{100, 100, 100}, {1, 1000}, 1},
  };
  for (const Case& c : cases) {
    std::mutex mutex;
    std::uint64_t holding = 0;
    std::uint64_t most_held = 0;
    std::multiset<std::size_t> worked;
    std::size_t running = 0;
    // Over the budget, with another file besides.
    bool over_budget_in_company = false;
    const PoolReport report = RunPool(
        c.held.size(), [&](std::size_t index) { return c.held[index]; },
        [&](std::size_t index) {
          {
            const std::lock_guard<std::mutex> lock(mutex);
            worked.insert(index);
            holding += c.held[index];
            most_held = std::max(most_held, holding);
            over_budget_in_company |= ++running > 1 && holding > c.limits.budget;
          }
          // Let others start while this one holds its share; the checks hold
          // however the tasks interleave, so nothing waits on a clock.
          std::this_thread::yield();
          const std::lock_guard<std::mutex> lock(mutex);
          holding -= c.held[index];
          --running;
        },
        c.limits);
    std::multiset<std::size_t> each_once;
    for (std::size_t index = 0; index < c.held.size(); ++index) {
      each_once.insert(index);
    }
    EXPECT_EQ(worked, each_once);
    EXPECT_FALSE(over_budget_in_company);
    EXPECT_LE(report.most_at_once, c.most_at_once);
    EXPECT_GE(report.most_at_once, 1U);
    const std::uint64_t largest = *std::max_element(c.held.begin(), c.held.end());
    EXPECT_LE(report.most_held, std::max(c.limits.budget, largest));
    EXPECT_GE(report.most_held, most_held);
  }
}

// The progress line counts a file once it is written (a batch commits it
// later, and says so meanwhile), and in a narrow terminal keeps whole the
// fields that move: the files of many, the bytes of one.
TEST(ProgressTest, CountsWrittenFilesAndKeepsWhatMovesInANarrowTerminal) {
  ProgressCounts many{300, 300 * 1024};
  many.Moving(2048);
  many.Written(1024, 1024);
  many.Written(1024, 1024);
  EXPECT_EQ(ProgressLine(many, 1, 0),
            "mirdcng: 2/300 files, 2.0 KiB of 300.0 KiB, 2.0 KiB/s, 2:29 left");
  many.committing = 1;
  EXPECT_EQ(ProgressLine(many, 1, 0),
            "mirdcng: 2/300 files, 2.0 KiB of 300.0 KiB, 2.0 KiB/s, 2:29 left, making "
            "files durable");
  EXPECT_EQ(ProgressLine(many, 1, 44), "mirdcng: 2/300 files, making files durable");
  EXPECT_EQ(ProgressLine(many, 1, 32), "mirdcng: 2/300 files, 2:29 left");
  EXPECT_EQ(ProgressLine(many, 1, 31), "mirdcng: 2/300 files");
  many.committing = 0;
  EXPECT_EQ(ProgressLine(many, 0, 24), "mirdcng: 2/300 files");
  ProgressCounts one{1, std::uint64_t{1} << 30};
  one.Moving(std::uint64_t{512} << 20);
  EXPECT_EQ(ProgressLine(one, 4, 30), "mirdcng: 512.0 MiB of 1.0 GiB");
  EXPECT_EQ(ProgressLine(one, 4, 41), "mirdcng: 0/1 files, 512.0 MiB of 1.0 GiB");
  EXPECT_EQ(ProgressLine(one, 4, 22), "512.0 MiB of 1.0 GiB");
  EXPECT_EQ(ProgressLine(one, 4, 8), "512.0 M");
}

// Steps over `count` chunks of known bytes, which record what each step saw
// and fail where told: Fill at `fail_fill`, Drain at `fail_drain` (-1: never).
class CountedSteps final : public lib::ChunkSteps {
 public:
  CountedSteps(int count, int fail_fill, int fail_drain)
      : count_(count), fail_fill_(fail_fill), fail_drain_(fail_drain) {}

  std::int64_t Remaining() const override { return -1; }

  Outcome Fill(lib::Chunk& chunk) override {
    const int index = filled_++;
    if (index == fail_fill_) {
      return {Cause::kSourceReadFailed, 5};
    }
    chunk.length = 1000 + static_cast<std::size_t>(index);
    std::fill_n(chunk.base + chunk.begin, chunk.length, static_cast<std::uint8_t>(index));
    chunk.last = index + 1 == count_;
    return {};
  }
  Outcome Transform(lib::Chunk& chunk) override {
    ++transformed_;
    chunk.base[chunk.begin] ^= 0xFF;
    return {};
  }
  Outcome Drain(const lib::Chunk& chunk) override {
    const int index = drained_++;
    if (index == fail_drain_) {
      return {Cause::kDestinationUnwritable, 28};
    }
    // In the file's order, transformed, and whole.
    EXPECT_EQ(chunk.length, 1000 + static_cast<std::size_t>(index));
    EXPECT_EQ(chunk.base[chunk.begin], static_cast<std::uint8_t>(index ^ 0xFF));
    EXPECT_EQ(chunk.base[chunk.begin + chunk.length - 1],
              static_cast<std::uint8_t>(index));
    return {};
  }

  int filled_ = 0;
  int transformed_ = 0;
  int drained_ = 0;

 private:
  int count_;
  int fail_fill_;
  int fail_drain_;
};

// Positional steps over `chunks` whole chunks and 5 bytes, each chunk marked
// with its index by Fill, which fails at `fail_at` (-1: never).
class PositionalSteps final : public lib::ChunkSteps {
 public:
  PositionalSteps(std::uint64_t chunks, int fail_at)
      : room_(lib::ChunkRoom(-1)),
        chunks_(chunks),
        fail_at_(fail_at),
        seen_(chunks + 1) {}

  std::int64_t Remaining() const override {
    return static_cast<std::int64_t>(chunks_ * room_ + 5);
  }
  bool Writes() const override { return false; }
  bool Positional() const override { return true; }

  Outcome Fill(lib::Chunk& chunk) override {
    if (static_cast<int>(chunk.index) == fail_at_) {
      return {Cause::kSourceReadFailed, 5};
    }
    chunk.last = chunk.index == chunks_;
    chunk.length = chunk.last ? 5 : room_;
    chunk.base[chunk.begin] = static_cast<std::uint8_t>(chunk.index);
    return {};
  }
  Outcome Transform(lib::Chunk& chunk) override {
    EXPECT_EQ(chunk.base[chunk.begin], static_cast<std::uint8_t>(chunk.index));
    ++seen_[chunk.index];
    return {};
  }
  Outcome Drain(const lib::Chunk& /*chunk*/) override { return {}; }

  std::size_t room_;
  std::uint64_t chunks_;
  int fail_at_;
  std::vector<std::atomic<int>> seen_;
};

TEST(ChunkThreadsTest, SpreadsPositionalStepsOverThreadsEachChunkOnce) {
  PositionalSteps steps(9, -1);
  std::uint64_t moved = 0;
  EXPECT_TRUE(
      MakeThreadedPump([&](std::uint64_t bytes) { moved += bytes; })->Run(steps).done());
  for (std::size_t index = 0; index < steps.seen_.size(); ++index) {
    EXPECT_EQ(steps.seen_[index].load(), 1) << "chunk " << index;
  }
  EXPECT_EQ(moved, 0u) << "steps that write nothing move nothing";
  PositionalSteps fails(9, 4);
  EXPECT_EQ(MakeThreadedPump()->Run(fails).cause, Cause::kSourceReadFailed);
  EXPECT_EQ(fails.seen_[4].load(), 0);
}

TEST(ChunkThreadsTest, OverlapsTheStepsInOrderAndStopsAtTheFirstFailure) {
  for (const int count : {1, 2, 9}) {
    SCOPED_TRACE(std::to_string(count) + " chunks");
    CountedSteps steps(count, -1, -1);
    std::uint64_t moved = 0;  // told from the writer's thread, one chunk at a time
    const Outcome outcome =
        MakeThreadedPump([&](std::uint64_t bytes) { moved += bytes; })->Run(steps);
    EXPECT_TRUE(outcome.done());
    EXPECT_EQ(steps.drained_, count);
    EXPECT_EQ(moved, 1000u * static_cast<unsigned>(count) +
                         static_cast<unsigned>(count * (count - 1) / 2));
  }
  // A read that fails: what was read before it goes through, nothing after.
  // The same pump then runs the next pass afresh, as every pass of a file
  // runs through one.
  std::uint64_t told = 0;
  const std::unique_ptr<lib::ChunkPump> pump =
      MakeThreadedPump([&](std::uint64_t bytes) { told += bytes; });
  CountedSteps read_fails(9, 4, -1);
  EXPECT_EQ(pump->Run(read_fails).cause, Cause::kSourceReadFailed);
  EXPECT_EQ(read_fails.filled_, 5);
  EXPECT_LE(read_fails.drained_, 4);
  told = 0;
  CountedSteps again(2, -1, -1);
  EXPECT_TRUE(pump->Run(again).done());
  EXPECT_EQ(again.drained_, 2);
  EXPECT_EQ(told, 2001u);
  // A write that fails: no write after it, and no more read ahead than the
  // three buffers hold.
  CountedSteps write_fails(40, -1, 2);
  const Outcome unwritable = MakeThreadedPump()->Run(write_fails);
  EXPECT_EQ(unwritable.cause, Cause::kDestinationUnwritable);
  EXPECT_EQ(unwritable.error, 28);
  EXPECT_EQ(write_fails.drained_, 3);
  EXPECT_LE(write_fails.filled_, 6);
}

// Real seals and unseals of a file of several chunks through the pump, its
// threads racing as they do in the command: a reproducible seal, its hash
// spread over threads, is the serial one byte for byte, and it and a random
// seal unseal, streamed through the same pump, to the file again.
TEST(ChunkThreadsTest, SealsAndUnsealsFilesOfManyChunks) {
  TempDir dir;
  const testing::Bytes plain = testing::PatternBytes((std::size_t{5} << 20) + 9, 31);
  dir.Write("plain", plain);
  std::uint64_t moved = 0;
  const std::unique_ptr<lib::ChunkPump> pump =
      MakeThreadedPump([&](std::uint64_t bytes) { moved += bytes; });
  const auto seal = [&](const char* out, lib::IvChoice iv, lib::ChunkPump* through) {
    return lib::Seal(lib::Source::Named(dir.Path("plain")),
                     lib::Sink::Named(dir.Path(out)), "tag", iv,
                     lib::MarkedChoice::kRefuse, through)
        .done();
  };
  ASSERT_TRUE(seal("threaded", lib::IvChoice::kDerived, pump.get()));
  ASSERT_TRUE(seal("serial", lib::IvChoice::kDerived, nullptr));
  EXPECT_EQ(dir.Read("threaded"), dir.Read("serial"));
  ASSERT_TRUE(seal("random", lib::IvChoice::kRandom, pump.get()));
  for (const char* sealed : {"threaded", "random"}) {
    SCOPED_TRACE(sealed);
    ASSERT_TRUE(lib::Unseal(lib::Source::Named(dir.Path(sealed)),
                            lib::Sink::Named(dir.Path("back")), "tag", pump.get())
                    .done());
    EXPECT_EQ(dir.Read("back"), plain);
  }
  EXPECT_GT(moved, 4 * plain.size()) << "two seals and two unseals went through the pump";
}

// Bytes of Bazel's messages as its protocol buffers write them: a request
// for `encrypt a b` (id 7), with fields the command passes over around its
// arguments: an input (2, a message), verbosity (5), a sandbox folder (6),
// and numbers no version has yet as a 64- and a 32-bit fixed value.
constexpr std::string_view kEncryptRequest =
    "\x0a\x07"
    "encrypt"
    "\x12\x06\x0a\x01"
    "a\x12\x01x"
    "\x0a\x01"
    "a"
    "\x28\x0a\x32\x03"
    "box"
    "\x49\x01\x02\x03\x04\x05\x06\x07\x08"
    "\x5d\x01\x02\x03\x04"
    "\x0a\x01"
    "b"
    "\x18\x07";

TEST(WorkMessagesTest, DecodesRequestsAndPassesOverFieldsItDoesNotUse) {
  WorkRequest request;
  ASSERT_TRUE(DecodeWorkRequest(kEncryptRequest, request));
  EXPECT_EQ(request.arguments, (CommandLine{"encrypt", "a", "b"}));
  EXPECT_EQ(request.request_id, 7);
  // An empty argument, and a negative id written as 64 bits.
  ASSERT_TRUE(
      DecodeWorkRequest(std::string_view("\x0a\x00\x18\xfe\xff\xff\xff\xff\xff\xff"
                                         "\xff\xff\x01",
                                         13),
                        request));
  EXPECT_EQ(request.arguments, CommandLine{""});
  EXPECT_EQ(request.request_id, -2);
  ASSERT_TRUE(DecodeWorkRequest("", request));
  EXPECT_TRUE(request.arguments.empty());
  // Cut short anywhere, or a wire type (3, 4: groups; 7) that is none.
  for (std::size_t size = 1; size < kEncryptRequest.size(); ++size) {
    const bool whole_field = size == 9 || size == 17 || size == 20 || size == 22 ||
                             size == 27 || size == 36 || size == 41 || size == 44;
    EXPECT_EQ(DecodeWorkRequest(kEncryptRequest.substr(0, size), request), whole_field)
        << size;
  }
  for (const std::string_view wrong :
       {"\x0b", "\x0c", "\x0f\x00",
        "\x0a\x05"
        "ab",
        "\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"}) {
    EXPECT_FALSE(DecodeWorkRequest(wrong, request)) << wrong.size();
  }
}

TEST(WorkMessagesTest, WritesResponsesAsProtocolBuffersDoLengthFirst) {
  EXPECT_EQ(DelimitedWorkResponse({}), std::string(1, '\0'));
  EXPECT_EQ(DelimitedWorkResponse({3, "no\n", 7}), "\x09\x08\x03\x12\x03no\n\x18\x07");
  EXPECT_EQ(DelimitedWorkResponse({-1, "", 0}),
            "\x0b\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01");
  const std::string long_output(200, 'x');
  EXPECT_EQ(DelimitedWorkResponse({0, long_output, 0}),
            "\xcb\x01\x12\xc8\x01" + long_output);
}

// Spool is an unnamed temporary file for the worker to write its responses
// into.
platform::WritableFile Spool() {
  platform::WritableFile spool;
  EXPECT_EQ(platform::OpenSpool(spool).cause, Cause::kDone);
  return spool;
}

// Stream is an unnamed temporary file holding `bytes`, read from the start.
platform::ReadableFile Stream(std::string_view bytes) {
  platform::WritableFile spool = Spool();
  EXPECT_EQ(
      spool.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
          .cause,
      Cause::kDone);
  return platform::ReadSpool(std::move(spool));
}

// Delimited is `message` as Bazel sends it, its length first.
std::string Delimited(std::string_view message) {
  return static_cast<char>(message.size()) + std::string(message);
}

// Written is what the worker wrote into `spool`, from its start.
std::string Written(platform::WritableFile& spool) {
  platform::ReadableFile file = platform::ReadSpool(std::move(spool));
  std::string text;
  std::uint8_t byte = 0;
  std::size_t got = 0;
  while (file.Read({&byte, 1}, got).done() && got == 1) {
    text += static_cast<char>(byte);
  }
  return text;
}

// Said runs a command line as the command does: it says on standard error
// which file failed, and writes standard output for `cat`.
int Said(const CommandLine& line) {
  if (line.size() == 2 && line[0] == "cat") {
    platform::WriteStandardOutput(line[1]);
    return kExitOk;
  }
  Complain("cannot open " + Quoted(line.back()));
  return kExitNoSource;
}

TEST(PersistentWorkerTest, AnswersEachRequestWithWhatItsCommandSaidAndGoesOn) {
  platform::ReadableFile requests = Stream(Delimited(kEncryptRequest) +
                                           Delimited("\x0a\x03"
                                                     "cat\x0a\x05"
                                                     "data\n") +
                                           Delimited(std::string_view("\x0a\x00", 2)));
  platform::WritableFile responses = Spool();
#if defined(_WIN32)
  EXPECT_EQ(ServeWorkRequests(requests, responses, Said), kExitOk);
#else
  const std::size_t descriptors = testing::OpenDescriptors();
  EXPECT_EQ(ServeWorkRequests(requests, responses, Said), kExitOk);
  EXPECT_EQ(testing::OpenDescriptors(), descriptors) << "a request left descriptors open";
#endif
  EXPECT_EQ(Written(responses),
            DelimitedWorkResponse({3, "mirdcng: cannot open 'b'\n", 7}) +
                DelimitedWorkResponse({0, "data\n", 0}) +
                DelimitedWorkResponse({3, "mirdcng: cannot open ''\n", 0}));
  // A stream cut short is answered up to where it breaks.
  platform::ReadableFile broken = Stream(Delimited("\x0a\x03"
                                                   "cat\x0a\x01"
                                                   "x") +
                                         "\x05\x0a\x03");
  platform::WritableFile answered = Spool();
  EXPECT_EQ(ServeWorkRequests(broken, answered, Said), kExitFailed);
  EXPECT_EQ(Written(answered), DelimitedWorkResponse({0, "x", 0}));
}

// A NUL would cut an argument short where it becomes a C string, and an
// output named by an absolute path or through '..' would be written outside
// the action's folder: such a request fails alone, its command not run.
TEST(PersistentWorkerTest, RefusesANulInAnArgumentAndAnOutputOutsideItsFolder) {
  const std::string cut("o/n\0ul", 6);
  const std::vector<CommandLine> lines = {
      {"encrypt", "a", cut},         {"encrypt", "a", "/tmp/x"},
      {"decrypt", "a", "o/../../x"}, {"encrypt", "-o", "../d", "a"},
      {"decrypt", "-i", "o/../a"},   {"encrypt", "../a", "o/a"},
      {"cat", "/a", "../b"},         {"decrypt", "a", "-"}};
  std::string requests;
  for (const CommandLine& line : lines) {
    std::string message;
    for (const std::string& word : line) {
      message += std::string{'\x0a', static_cast<char>(word.size())} + word;
    }
    requests += Delimited(message);
  }
  platform::ReadableFile in = Stream(requests);
  platform::WritableFile out = Spool();
  std::vector<CommandLine> ran;
  const RunCommandLine run = [&ran](const CommandLine& line) {
    ran.push_back(line);
    return kExitOk;
  };
  EXPECT_EQ(ServeWorkRequests(in, out, run), kExitOk);
  EXPECT_EQ(ran, std::vector<CommandLine>(lines.begin() + 5, lines.end()));
  const auto refused = [](const std::string& why) {
    return DelimitedWorkResponse({kExitUsage, "mirdcng: " + why + "\n", 0});
  };
  std::string expected =
      refused("the argument $'o/n\\x00ul' holds a NUL byte, which no argument can hold");
  for (const std::string output : {"/tmp/x", "o/../../x", "../d", "o/../a"}) {
    expected += refused("the output '" + output +
                        "' is absolute or holds '..': an action writes below its working "
                        "folder alone");
  }
  EXPECT_EQ(Written(out), expected + std::string(3, '\0'));
}

// What the git guard reads through: header lines and counted bytes in turn,
// a line across the buffer's refill, and a last line with no end; the bytes
// spooled are exactly those counted, and a count the stream cannot give
// fails rather than spooling fewer.
TEST(BufferedInputTest, ReadsLinesAndCountedBytesAcrossItsRefills) {
  const std::string first(65530, 'a');  // the buffer holds 65536 bytes
  const std::string blob(70000, 'b');
  BufferedInput input(Stream(first + "\nheader across\n" + blob + "\nlast"));
  EXPECT_EQ(input.Line(), first);
  EXPECT_EQ(input.Line(), "header across");
  const Spooled spooled = SpoolFrom(input, blob.size());
  ASSERT_TRUE(spooled.file) << spooled.status.error;
  EXPECT_EQ(spooled.status.cause, Cause::kDone);
  EXPECT_EQ(spooled.size, blob.size());
  std::string back(blob.size() + 1, '\0');
  std::size_t got = 0;
  EXPECT_TRUE(
      spooled.file
          .ReadAt(0, {reinterpret_cast<std::uint8_t*>(back.data()), back.size()}, got)
          .done());
  EXPECT_EQ(got, blob.size());
  EXPECT_EQ(back.substr(0, blob.size()), blob);
  std::uint8_t end = 0;
  EXPECT_TRUE(input.Read({&end, 1}, got).done());
  EXPECT_EQ(got, 1U);
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(input.Line(), "last");
  EXPECT_EQ(input.Line(), std::nullopt);
  EXPECT_EQ(input.status().cause, Cause::kDone);

  BufferedInput short_stream(Stream("hdr\n12345"));
  EXPECT_EQ(short_stream.Line(), "hdr");
  const Spooled cut = SpoolFrom(short_stream, 6);
  EXPECT_FALSE(cut.file);
  EXPECT_EQ(cut.status.cause, Cause::kSourceReadFailed);
  EXPECT_EQ(cut.status.error, EPIPE);
}

TEST(PersistentWorkerTest, RunsACommandLineFromAnArgumentFileOneArgumentALine) {
  TempDir dir;
  dir.Write("args", "encrypt\n\n-t\na tag\n--\n-a\nb");
  const std::string file = "@" + dir.Path("args");
  CommandLine ran;
  const RunCommandLine run = [&ran](const CommandLine& line) {
    ran = line;
    return kExitWrongTag;
  };
  const char* argv[] = {"mirdcng", file.c_str(), "x"};
  EXPECT_EQ(RunBazelForm(2, argv, run), kExitWrongTag);
  EXPECT_EQ(ran, (CommandLine{"encrypt", "", "-t", "a tag", "--", "-a", "b"}));
  EXPECT_EQ(RunBazelForm(3, argv, run), std::nullopt);
  const std::string missing = "@" + dir.Path("none");
  for (const char* word : {"encrypt", "@", missing.c_str()}) {
    const char* other[] = {"mirdcng", word};
    EXPECT_EQ(RunBazelForm(2, other, run),
              word == missing ? std::optional<int>(kExitUsage) : std::nullopt)
        << word;
  }
  EXPECT_EQ(ReadArgumentsFile(dir.Path("none")), std::nullopt);
  // Refused as a worker's request is: not run.
  ran.clear();
  dir.Write("args", "encrypt\na\n../b");
  EXPECT_EQ(RunBazelForm(2, argv, run), kExitUsage);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace mirdcng::tool
