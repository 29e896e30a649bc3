// The mirdcng command's own logic, apart from the library: the values and
// forms of its command line, the walk of its PATHs, and the memory budget of
// its workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/io/messages.h"
#include "tools/many/tree_walk.h"
#include "tools/many/work_pool.h"
#include "tools/parsing/command_forms.h"

namespace mirdcng::tool {
namespace {

using testing::TempDir;

TEST(CommandFormsTest, ParseCountTakesWholeNumbersWithinTheirBoundAndBinaryUnits) {
  constexpr std::uint64_t kG = std::uint64_t{1} << 30;
  struct Case {
    const char* text;
    std::uint64_t most;
    bool scaled;
    std::uint64_t expected;  // 0: refused
  };
  const Case cases[] = {
      {"1", 1024, false, 1},
      {"1024", 1024, false, 1024},
      {"1025", 1024, false, 0},
      {"", 1024, false, 0},
      {"x", 1024, false, 0},
      {"12x", 1024, false, 0},
      {"-3", 1024, false, 0},
      {"2K", 1024, false, 0},
      {"2K", kG, true, 2048},
      {"2k", kG, true, 2048},
      {"2KB", kG, true, 2048},
      {"2KiB", kG, true, 2048},
      {"2Kb", kG, true, 0},
      {"2KiBs", kG, true, 0},
      {"512M", kG, true, 512U << 20},
      {"1G", kG, true, kG},
      {"2G", kG, true, 0},
      {"2Q", kG, true, 0},
      {"K", kG, true, 0},
      {"18446744073709551617", ~std::uint64_t{0}, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCount(c.text, c.most, c.scaled), c.expected)
        << "'" << c.text << "' up to " << c.most << (c.scaled ? " scaled" : "");
  }
}

TEST(CommandFormsTest, CheckFormPicksTheFormOrSaysWhatIsWrong) {
  using Paths = std::vector<std::string>;
  struct Case {
    const char* command;
    std::function<void(Arguments&, RawValues&)> given;
    std::string wrong;  // empty: the line is right
  };
  const Case cases[] = {
      {"encrypt", [](Arguments& a, RawValues&) { a.paths = Paths{"a"}; },
       "DST is missing; for files in place, give -i"},
      {"encrypt", [](Arguments&, RawValues&) {}, "SRC and DST are missing"},
      {"decrypt",
       [](Arguments& a, RawValues&) {
         a.paths = Paths{"a", "b", "c"};
       },
       "more than SRC and DST; give -i to work on each file in place, or -o DIR"},
      {"encrypt",
       [](Arguments& a, RawValues&) {
         a.in_place = true;
         a.output_dir = "d";
       },
       "give -i or -o DIR, not both"},
      {"encrypt",
       [](Arguments& a, RawValues&) {
         a.in_place = a.host_names = true;
         a.paths = Paths{"a"};
       },
       "--host-names is for the form SRC DST"},
      {"decrypt", [](Arguments& a, RawValues&) { a.output_dir = "d"; }, "no PATH given"},
      {"encrypt",
       [](Arguments& a, RawValues&) {
         a.recursive = true;
         a.paths = Paths{"a", "b"};
       },
       "-r walks folders for -i or -o DIR"},
      {"verify", [](Arguments&, RawValues&) {}, "no PATH given"},
      {"cat", [](Arguments&, RawValues&) {}, "FILE is missing"},
      {"verify", [](Arguments&, RawValues& r) { r.jobs = "0"; },
       "-j takes a number of files from 1 to 1024, not '0'"},
      {"verify", [](Arguments&, RawValues& r) { r.memory = "2Q"; },
       "--memory takes a size such as 512M or 2G, not '2Q'"},
      {"verify", [](Arguments&, RawValues& r) { r.progress = r.no_progress = true; },
       "give --progress or --no-progress, not both"},
      {"cat", [](Arguments& a, RawValues&) { a.quiet = a.verbose = true; },
       "give -q or -v, not both"},
      {"decrypt",
       [](Arguments& a, RawValues& r) {
         r.tag_given = true;
         a.tag_file = "t";
       },
       "give -t or --tag-file, not both"},
  };
  for (const Case& c : cases) {
    Arguments arguments;
    RawValues raw;
    c.given(arguments, raw);
    EXPECT_EQ(CheckForm(c.command, raw, arguments), c.wrong) << c.command;
  }

  // A right line: SRC DST taken from the paths, values read, -q without a
  // line unless one is asked for.
  Arguments files;
  files.paths = {"in", "out"};
  files.quiet = true;
  ASSERT_EQ(CheckForm("encrypt", {"4", "2K", false, false, true}, files), "");
  EXPECT_EQ(files.source, "in");
  EXPECT_EQ(files.destination, "out");
  EXPECT_TRUE(files.paths.empty());
  EXPECT_EQ(files.jobs, 4U);
  EXPECT_EQ(files.memory, 2048U);
  EXPECT_TRUE(files.tag_given);
  EXPECT_EQ(files.progress, ProgressChoice::kHidden);
  Arguments many;
  many.paths = {"a", "b", "c"};
  many.quiet = many.in_place = true;
  ASSERT_EQ(CheckForm("decrypt", {"", "", true, false, false}, many), "");
  EXPECT_EQ(many.paths.size(), 3U);
  EXPECT_EQ(many.progress, ProgressChoice::kShown);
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
  dir.Write("top/.z.mirdcng-0123456789abcdef.tmp", "a replacement's temporary");
  std::size_t no_files = 1;
#if !defined(_WIN32)
  fs::create_symlink("../one", dir.root() / "top" / "link");
  fs::create_directory_symlink("b", dir.root() / "top" / "folder-link");
  no_files += 2;
#endif
  const Walk walk = WalkPaths({dir.Path("top"), dir.Path("one"), dir.Path("top/a")},
                              {true, false, dir.Path("out"), false, false});
  EXPECT_EQ(Sources(walk, dir), (std::vector<std::string>{"top/a", "top/b/c/deep",
                                                          "top/b/file", "top/z", "one"}));
  EXPECT_EQ(walk.passed_over, no_files);
  EXPECT_EQ(walk.status, kExitOk);
  // Each output at its place below DIR, named from its PATH down.
  EXPECT_EQ(Below(walk.items[1].output, dir), "out/b/c/deep");
  EXPECT_EQ(Below(walk.items[4].output, dir), "out/one");
  EXPECT_EQ(walk.items[1].below, (std::vector<std::string>{"b", "c", "deep"}));
  EXPECT_NE(walk.items[1].top, nullptr);
  EXPECT_EQ(walk.items[4].top, nullptr);
  // In place, each file is its own output; DIR inside a folder walked is
  // passed over, and two files with one output are not both there.
  const Walk in_place = WalkPaths({dir.Path("top/b")}, {true, true, "", false, false});
  ASSERT_EQ(in_place.items.size(), 2U);
  EXPECT_EQ(in_place.items[0].output, in_place.items[0].source);
  fs::create_directories(dir.root() / "top" / "out");
  dir.Write("top/out/old", "a result of before");
  const Walk nested =
      WalkPaths({dir.Path("top")}, {true, false, dir.Path("top/out"), false, false});
  EXPECT_EQ(nested.items.size(), 4U);
  EXPECT_EQ(nested.passed_over, no_files + 1);
  dir.Write("top/b/a", "another a");
  const Walk clash = WalkPaths({dir.Path("top/a"), dir.Path("top/b/a")},
                               {false, false, "flat", false, false});
  EXPECT_EQ(Sources(clash, dir), std::vector<std::string>{"top/a"});
  EXPECT_EQ(clash.status, kExitFailed);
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
      {dir.Path("folder"), false, kExitFailed},
      {dir.Path("missing"), true, kExitNoSource},
      {"-", true, kExitUsage},
  };
  for (const Case& c : cases) {
    const Walk walk = WalkPaths({c.path}, {c.recursive, true, "", false, false});
    EXPECT_TRUE(walk.items.empty()) << c.path;
    EXPECT_EQ(walk.status, c.status) << c.path;
  }
  EXPECT_TRUE(IsTemporary(".x.mirdcng-0123456789abcdef.tmp"));
  EXPECT_FALSE(IsTemporary("x.mirdcng-0123456789abcdef.tmp"));
  EXPECT_FALSE(IsTemporary(".x.mirdcng-0123456789abcde.tmp"));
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
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

}  // namespace
}  // namespace mirdcng::tool
