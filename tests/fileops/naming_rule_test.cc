// The .ebs naming rule, on real files through cng_77x: for every row, which
// file the source path reads and which file the destination path writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mirdcng/mirdcng.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"

namespace mirdcng {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::ReferenceOpen;
using testing::TempDir;

// Paths are given relative to a fresh current folder, so that the rule's
// results (".ebs" for the empty path among them) land inside it.
class NamingRuleTest : public ::testing::Test {
 protected:
  NamingRuleTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.root());
  }
  ~NamingRuleTest() override { std::filesystem::current_path(previous_); }

  // The folders that the backslash rows name where "\" separates paths.
  void MakeRowFolders() const {
    std::filesystem::create_directory(dir_.Path("data.old"));
    std::filesystem::create_directory(dir_.Path("data.EBS"));
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& name : dir_.List()) {
      if (std::filesystem::is_regular_file(dir_.Path(name))) {
        files.push_back(name);
      }
    }
    return files;
  }

  TempDir dir_;
  std::filesystem::path previous_;
};

struct Row {
  const char* given;
  const char* used;
};

const Row kRows[] = {
    {"model", "model.ebs"},
    {"model.EBS", "model.EBS"},
    {"model.ebs", "model.ebs.ebs"},
    {"model.Ebs", "model.Ebs.ebs"},
    {"model.txt", "model.txt.ebs"},
    {"model.", "model..ebs"},
    {"data.old\\model", "data.old\\model.ebs"},
    {"data.EBS\\model", "data.EBS\\model.ebs"},
    {"EBS", "EBS"},
    {"", ".ebs"},
};

// As a source and as a destination, each path names the file of its row, and
// no other file is made.
TEST_F(NamingRuleTest, EachPathNamesTheFileTheRuleGives) {
  MakeRowFolders();
  const Bytes content = BytesOf("through the renamed path");
  for (const bool as_source : {true, false}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(as_source ? "source \"" : "destination \"") + row.given +
                   "\"");
      const char* other = as_source ? "out.EBS" : "plain.EBS";
      dir_.Write(as_source ? row.used : other, content);
      int err = 9;
      EXPECT_TRUE(cng_77x(as_source ? row.given : other, as_source ? other : row.given,
                          nullptr, err));
      EXPECT_EQ(err, 0);
      EXPECT_EQ(ReferenceOpen(dir_.Read(as_source ? other : row.used).value_or(Bytes())),
                content);
      EXPECT_EQ(Files().size(), 2u) << "only the source and the destination";
      std::filesystem::remove(dir_.Path(row.used));
      std::filesystem::remove(dir_.Path(other));
    }
  }
}

}  // namespace
}  // namespace mirdcng
