// CNGManager construction: a step that fails leaves a handle missing, which
// shows only when the operation reaches the cipher call that needs it. And a
// reproducible seal, whose IV takes providers, keys and cipher calls of its
// own: any one of them failing fails the seal cleanly.
#include "engine/cng_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/fault_injection.h"
#include "tests/support/temp_dir.h"

namespace mirdcng {
namespace {

using platform::Call;
using platform::ScopedFault;

TEST(CNGManagerConstruction, AFailedStepLeavesAnEngineThatCannotEncrypt) {
  testing::TempDir dir;
  dir.Write("plain.EBS", "content worth protecting");
  struct Case {
    const char* name;
    Call call;
  };
  const Case cases[] = {
      {"the provider does not open", Call::kOpenAlgorithmProvider},
      {"the ObjectLength query fails", Call::kGetProperty},
      {"the key object is not allocated", Call::kHeapAlloc},
      {"the key is not made", Call::kGenerateSymmetricKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int err = 7;
    bool encrypted = true;
    {
      ScopedFault fault(c.call, 1);
      CNGManager engine("tag");
      EXPECT_TRUE(platform::FaultFired()) << "construction made the failing call";
      encrypted = engine.EncryptFile(dir.Path("plain.EBS"), dir.Path("sealed.EBS"), err);
    }
    EXPECT_FALSE(encrypted);
    EXPECT_EQ(err, 7) << "the engine writes no result code";
    EXPECT_FALSE(dir.Exists("sealed.EBS"));
  }

  // The same call on an engine built without a fault succeeds.
  int err = 7;
  CNGManager engine("tag");
  EXPECT_TRUE(engine.EncryptFile(dir.Path("plain.EBS"), dir.Path("sealed.EBS"), err));
  EXPECT_EQ(err, 7);
  EXPECT_TRUE(dir.Exists("sealed.EBS"));
}

// Each call of each kind fails in turn, until the seal makes no more of them.
// A failed seal writes nothing (and, under the sanitizers, leaks nothing);
// every run that met no fault gives the same container.
TEST(CNGManagerReproducible, EachFailingCallFailsTheSealAndWritesNothing) {
  testing::TempDir dir;
  dir.Write("plain.EBS", "content worth protecting");
  std::optional<testing::Bytes> sealed;
  for (const Call call :
       {Call::kOpenAlgorithmProvider, Call::kGetProperty, Call::kHeapAlloc,
        Call::kGenerateSymmetricKey, Call::kEncrypt}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", number " +
                   std::to_string(nth));
      CNGManager engine("tag");
      int err = 7;
      bool encrypted = false;
      bool fired = false;
      {
        ScopedFault fault(call, nth);
        encrypted = engine.EncryptFileReproducibly(dir.Path("plain.EBS"),
                                                   dir.Path("sealed.EBS"), err);
        fired = platform::FaultFired();
      }
      if (!fired) {
        EXPECT_GT(nth, 1) << "the seal makes no call of this kind";
        ASSERT_TRUE(encrypted);
        const auto file = dir.Read("sealed.EBS");
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(*file, sealed.value_or(*file));
        sealed = file;
        std::filesystem::remove(dir.Path("sealed.EBS"));
        break;
      }
      EXPECT_FALSE(encrypted);
      EXPECT_FALSE(dir.Exists("sealed.EBS"));
    }
  }
}

}  // namespace
}  // namespace mirdcng
