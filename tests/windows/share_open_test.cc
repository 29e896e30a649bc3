// The library's file opens share the file with every other opener, for real:
// the host keeps its own handle of a file open while it calls the library,
// and Windows refuses an open whose share mode clashes with another's. A
// destination the host holds without delete sharing cannot be replaced by a
// rename, and is written in place instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "mirdcng/mirdcng.h"
#include "platform/files/readable_file.h"
#include "platform/files/replacement.h"
#include "platform/files/windows_paths.h"
#include "tests/support/temp_dir.h"

namespace mirdcng {
namespace {

using testing::BytesOf;

// HostHandle is a host's own open handle of a file, closed when it goes.
class HostHandle {
 public:
  HostHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HostHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  HostHandle(const HostHandle&) = delete;
  HostHandle& operator=(const HostHandle&) = delete;

  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens `path` as the library does, for reading ("rb"), or for writing as a
// destination that is about to be replaced ("wb"): whether it opens.
bool OpensAsLibrary(const std::string& path, const char* mode) {
  if (mode[0] == 'r') {
    return static_cast<bool>(platform::OpenForReading(path.c_str()));
  }
  return platform::Replacement::Begin(path.c_str()).state() !=
         platform::Replacement::State::kRefused;
}

TEST(ShareOpenTest, OpensBesideTheHostsHandleUnlessTheHostDeniesIt) {
  const struct {
    const char* name;
    DWORD host_share;
    const char* mode;
    bool opens;
  } cases[] = {
      {"read beside a host writer that shares", kShareAll, "rb", true},
      {"write beside a host writer that shares", kShareAll, "wb", true},
      {"read beside a host that denies writers", FILE_SHARE_READ, "rb", true},
      {"write beside a host that denies writers", FILE_SHARE_READ, "wb", false},
      {"read beside a host that denies everything", 0, "rb", false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("shared.EBS", "content");
    HostHandle host(dir.Path("shared.EBS"), kReadWrite, c.host_share);
    ASSERT_TRUE(host.open());
    EXPECT_EQ(OpensAsLibrary(dir.Path("shared.EBS"), c.mode), c.opens);
  }
}

TEST(ShareOpenTest, HostCanOpenWhatTheLibraryHoldsOpen) {
  testing::TempDir dir;
  dir.Write("shared.EBS", "content");
  {
    const platform::ReadableFile file =
        platform::OpenForReading(dir.Path("shared.EBS").c_str());
    ASSERT_TRUE(file);
    EXPECT_TRUE(HostHandle(dir.Path("shared.EBS"), kReadWrite, kShareAll).open());
  }
  // A destination being replaced: held open for writing, its temporary beside it.
  const platform::Replacement replacement =
      platform::Replacement::Begin(dir.Path("shared.EBS").c_str());
  ASSERT_EQ(replacement.state(), platform::Replacement::State::kReady);
  EXPECT_TRUE(HostHandle(dir.Path("shared.EBS"), kReadWrite, kShareAll).open());
}

// The exports work on files the host holds open, as the framework does.
TEST(ShareOpenTest, ExportsWorkWhileTheHostHoldsBothFiles) {
  testing::TempDir dir;
  dir.Write("plain.EBS", "held open");
  dir.Write("sealed.EBS", "old");
  dir.Write("back.EBS", "old");
  int err = -1;
  {
    HostHandle source(dir.Path("plain.EBS"), kReadWrite, kShareAll);
    HostHandle destination(dir.Path("sealed.EBS"), kReadWrite, kShareAll);
    ASSERT_TRUE(source.open() && destination.open());
    EXPECT_TRUE(
        cng_77x(dir.Path("plain.EBS").c_str(), dir.Path("sealed.EBS").c_str(), "t", err));
  }
  {
    HostHandle source(dir.Path("sealed.EBS"), kReadWrite, kShareAll);
    HostHandle destination(dir.Path("back.EBS"), kReadWrite, kShareAll);
    ASSERT_TRUE(source.open() && destination.open());
    EXPECT_TRUE(
        cng_77z(dir.Path("sealed.EBS").c_str(), dir.Path("back.EBS").c_str(), "t", err));
  }
  EXPECT_EQ(dir.Read("back.EBS"), BytesOf("held open"));
}

// The framework's hosts hold their files open without delete sharing: such a
// destination, the source itself included, is written in place; one held
// with delete sharing is replaced. Either way no temporary is left.
TEST(ShareOpenTest, ADestinationTheHostHoldsIsWrittenInPlaceOrReplaced) {
  for (const DWORD share : {kShareAll, kShareAll | FILE_SHARE_DELETE}) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(
          std::string(share == kShareAll ? "no delete sharing" : "delete sharing") +
          (in_place ? ", in place" : ""));
      testing::TempDir dir;
      dir.Write("plain.EBS", "held open");
      dir.Write("sealed.EBS", "old");
      const std::string destination = dir.Path(in_place ? "plain.EBS" : "sealed.EBS");
      int err = -1;
      {
        HostHandle host(destination, kReadWrite, share);
        ASSERT_TRUE(host.open());
        EXPECT_TRUE(
            cng_77x(dir.Path("plain.EBS").c_str(), destination.c_str(), "t", err));
      }
      EXPECT_TRUE(cng_77z(destination.c_str(), dir.Path("back.EBS").c_str(), "t", err));
      EXPECT_EQ(dir.Read("back.EBS"), BytesOf("held open"));
      EXPECT_EQ(dir.List().size(), 3u) << "no temporary left";
    }
  }
}

// The exports open what the host's own C runtime opens (its fopen converts
// a narrow path and hands it to the wide call): a path in the extended form
// at any length, and a plain one beyond the classic limit where the system
// takes it (Wine does; Windows where its policy and the host's manifest
// allow). A destination just within the limit is replaced through a
// temporary whose longer name is beyond it.
TEST(ShareOpenTest, ExportsBeyondTheClassicLimitOpenWhatTheRuntimeOpens) {
  testing::TempDir dir;
  std::string deep = dir.Path("");
  for (char letter = 'a'; letter < 'i'; ++letter) {
    deep += std::string(40, letter) + "\\";  // 328 characters
  }
  const std::string extended = R"(\\?\)" + deep;
  std::filesystem::create_directories(extended);
  const std::string edge = dir.Path(std::string(240 - dir.Path("").size(), 'n')) + "\\";
  std::filesystem::create_directories(edge);
  for (const std::string& folder : {extended, deep, edge}) {
    SCOPED_TRACE(folder);
    std::FILE* written = std::fopen((folder + "plain.EBS").c_str(), "wb");
    ASSERT_NE(written, nullptr);
    std::fputs("deep", written);
    std::fclose(written);
    std::FILE* runtime = std::fopen((folder + "plain.EBS").c_str(), "rb");
    const bool opens = runtime != nullptr;
    if (opens) {
      std::fclose(runtime);
    }
    int err = -1;
    EXPECT_EQ(
        cng_77x((folder + "plain.EBS").c_str(), (folder + "d.EBS").c_str(), "t", err),
        opens);
    EXPECT_EQ(
        cng_77z((folder + "d.EBS").c_str(), (folder + "back.EBS").c_str(), "t", err),
        opens);
    EXPECT_EQ(platform::OpenForReading((folder + "back.EBS").c_str()).size(),
              opens ? 4 : -1);
  }
}

// A path beyond the classic limit goes to the wide calls in the extended
// form, which the system takes as it stands: absolute, with backslashes and
// no "." or "..", as the system resolves the plain path it stands for.
TEST(WindowsPathTest, ExtendedPathIsThePlainPathResolved) {
  std::wstring deep;
  for (wchar_t letter = L'a'; letter < L'g'; ++letter) {
    deep += std::wstring(40, letter) + L"\\";  // 246 characters
  }
  std::wstring slashed = deep;
  std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
  wchar_t here[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, here), 0u);
  const std::wstring current =
      std::wstring(here) + (std::wstring(here).ends_with(L'\\') ? L"" : L"\\");
  const struct {
    std::wstring given;
    std::wstring extended;
  } cases[] = {
      {L"C:\\" + deep.substr(0, 200) + L"x", L"C:\\" + deep.substr(0, 200) + L"x"},
      {L"C:/" + slashed + L"x/../name.", LR"(\\?\C:\)" + deep + L"name"},
      {L"./" + slashed + L"x/./../name", LR"(\\?\)" + current + deep + L"name"},
      {L"//server/share/" + slashed + L"x/../y",
       LR"(\\?\UNC\server\share\)" + deep + L"y"},
      {LR"(\\.\C:\)" + deep + L"x", LR"(\\?\C:\)" + deep + L"x"},
      {LR"(\\?\C:\)" + slashed + L"x/..", LR"(\\?\C:\)" + slashed + L"x/.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given.begin(), c.given.end()));
    EXPECT_EQ(platform::ExtendedPath(c.given), c.extended);
  }
}

}  // namespace
}  // namespace mirdcng
