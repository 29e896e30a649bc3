// CNGManager construction: a step that fails leaves a handle missing, which
// shows only when the operation reaches the cipher call that needs it. A
// reproducible seal, whose IV takes providers, keys, cipher calls and a
// reading of its own: any one of them failing fails the seal cleanly. And
// the streamed seal and unseal: every refusal before the first byte is put,
// a source that changes length while streamed, and a destination that must
// be written in place.
#include "engine/cng_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fileops/core.h"
#include "platform/testing/fault_injection.h"
#include "tests/support/codec_windows.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"
#include "tools/library_calls/derived_iv.h"
#include "tools/library_calls/stream_calls.h"
#include "tools/library_calls/streamed_hash.h"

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
        Call::kGenerateSymmetricKey, Call::kEncrypt, Call::kFileRead}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", number " +
                   std::to_string(nth));
      bool encrypted = false;
      bool fired = false;
      {
        ScopedFault fault(call, nth);
        encrypted =
            RunEncryptCall(platform::OpenForReading(dir.Path("plain.EBS").c_str()),
                           Target{BeginNamed(dir.Path("sealed.EBS"))}, "tag",
                           IvChoice::kDerived)
                .done();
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

// A derived IV hashed in pieces (whole blocks but the last)
// is the IV of the whole: a file streams through the hash a chunk at a time,
// while the roads that hold a file hash it in one piece.
TEST(CNGManagerReproducible, AnIvHashedInPiecesIsTheIvOfTheWhole) {
  const testing::Bytes all = testing::PatternBytes(16 * 3000 + 7, 24);
  const IvHash hash;
  ASSERT_TRUE(hash.Ready());
  for (const std::size_t length : {all.size(), all.size() - 7}) {
    const std::span<const std::uint8_t> s(all.data(), length);
    std::array<std::uint8_t, kIvLength> whole{};
    ASSERT_TRUE(DeriveIv(s, whole));
    for (const std::vector<std::size_t>& blocks :
         std::vector<std::vector<std::size_t>>{{1}, {7, 2, 1000}, {3000}, {2999, 1}}) {
      SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " +
                   std::to_string(blocks[0]) + " blocks and on");
      std::vector<PieceHash> pieces;
      for (std::size_t at = 0; at < length || pieces.empty() || at == length;) {
        const std::size_t size =
            std::min(length - at, 16 * blocks[pieces.size() % blocks.size()]);
        PieceHash piece;
        ASSERT_TRUE(hash.Hash(s.subspan(at, size), piece));
        pieces.push_back(piece);
        at += size;
        if (size == 0) {
          break;  // the last piece may be empty
        }
      }
      std::array<std::uint8_t, kIvLength> joined{};
      ASSERT_TRUE(hash.Finish(pieces, joined));
      EXPECT_EQ(joined, whole);
    }
  }
}

// Collected keeps what a streamed operation puts, and runs `on_put` at its
// first piece.
class Collected final : public ChunkSink {
 public:
  Outcome Put(std::span<const std::uint8_t> bytes) override {
    if (puts++ == 0 && on_put) {
      on_put();
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  const testing::Bytes& bytes() const { return bytes_; }

  int puts = 0;
  std::function<void()> on_put;

 private:
  testing::Bytes bytes_;
};

TEST(CNGManagerStreamed, PutsNothingBeforeEveryCheckHasPassed) {
  testing::TempDir dir;
  const testing::Bytes large = testing::PatternBytes((std::size_t{5} << 19) + 9, 21);
  dir.Write("large", large);
  {
    CNGManager engine("tg");
    Collected sealed;
    platform::ReadableFile source = platform::OpenForReading(dir.Path("large").c_str());
    ASSERT_TRUE(SealStreamed(engine, {}, source, sealed).done());
    testing::Bytes expected = large;
    expected.insert(expected.end(), {'t', 'g'});
    EXPECT_EQ(testing::ReferenceOpen(sealed.bytes()), expected);
    dir.Write("sealed", sealed.bytes());
    testing::Bytes damaged = sealed.bytes();
    damaged[damaged.size() - kCipherBlock - 1] ^= 0x20;  // its last pad byte, above 16
    dir.Write("damaged", damaged);
  }
  dir.Write("marked", testing::BytesOf("\xDDplain after all"));
  dir.Write("empty", testing::Bytes{});
  struct Case {
    const char* name;
    bool seal;
    const char* file;
    std::string tag;
    Cause cause;
  };
  const Case cases[] = {
      {"a container already", true, "marked", "", Cause::kAlreadyEncrypted},
      {"an empty source whose tag begins with the marker", true, "empty", "\xDDx",
       Cause::kAlreadyEncrypted},
      {"nothing to encrypt", true, "empty", "", Cause::kNothingToEncrypt},
      {"a tag too long", true, "large", std::string(256, 't'), Cause::kTagTooLong},
      {"no container", false, "large", "tg", Cause::kNotEncrypted},
      {"a wrong tag", false, "sealed", "th", Cause::kTagMismatch},
      {"no tag for a sealed one", false, "sealed", "", Cause::kTagMismatch},
      {"a bad padding", false, "damaged", "tg", Cause::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNGManager engine(c.tag);
    Collected put;
    platform::ReadableFile source = platform::OpenForReading(dir.Path(c.file).c_str());
    platform::ClearFaults();
    EXPECT_EQ((c.seal ? SealStreamed(engine, {}, source, put)
                      : testing::UnsealStreamed(engine, source, put))
                  .cause,
              c.cause);
    EXPECT_EQ(put.puts, 0);
    if (c.seal) {  // the hash of a derived IV refuses it first, as the seal would
      CNGManager derived(c.tag);
      platform::ReadableFile again = platform::OpenForReading(dir.Path(c.file).c_str());
      CodecOptions options;
      EXPECT_EQ(DeriveStreamed(derived, again, options).cause, c.cause);
    }
    if (c.tag.empty() && !c.seal) {
      EXPECT_EQ(platform::CallCount(Call::kDecrypt), 0)
          << "refused before any cipher call";
    }
  }
  CNGManager engine("tg");
  Collected plain;
  platform::ReadableFile source = platform::OpenForReading(dir.Path("sealed").c_str());
  ASSERT_TRUE(testing::UnsealStreamed(engine, source, plain).done());
  EXPECT_EQ(plain.bytes(), large);
}

// Aged sets the file's times an hour back, so that a write in the test's next
// few milliseconds moves them on whatever the clock's tick (the check
// cannot see a same-length write within the tick of the last change).
void Aged(const std::string& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
}

// A source written while a streamed call reads it fails as changed, after
// its first chunk went out: cut short, grown, or rewritten at the same
// length; a container replaced in place by another of the same size, sealed
// under another tag, between its tail check and its body; a source that
// changes between a derived IV's hash and its seal.
TEST(CNGManagerStreamed, ASourceWrittenWhileItIsReadFailsAsChanged) {
  testing::TempDir dir;
  const testing::Bytes plain = testing::PatternBytes((std::size_t{5} << 19) + 9, 22);
  dir.Write("plain", plain);
  int err = 0;
  CNGManager sealer("");
  ASSERT_TRUE(sealer.EncryptFile(dir.Path("plain"), dir.Path("sealed"), err));
  CNGManager other_sealer("other");
  ASSERT_TRUE(other_sealer.EncryptFile(dir.Path("plain"), dir.Path("other"), err));
  const testing::Bytes sealed = dir.Read("sealed").value_or(testing::Bytes{});
  const testing::Bytes other = dir.Read("other").value_or(testing::Bytes{});
  const auto rewrite = [&](const char* name, testing::Bytes bytes) {
    std::FILE* file = std::fopen(dir.Path(name).c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  };
  struct Case {
    const char* name;
    bool seal;
    std::function<void()> change;
  };
  testing::Bytes flipped = plain;
  flipped.back() ^= 1;
  const Case cases[] = {
      {"container cut short", false,
       [&] { std::filesystem::resize_file(dir.Path("sealed"), sealed.size() - 16); }},
      {"container grown", false,
       [&] { std::filesystem::resize_file(dir.Path("sealed"), sealed.size() + 16); }},
      {"container replaced by one of another tag", false,
       [&] { rewrite("sealed", other); }},
      {"source cut short", true,
       [&] { std::filesystem::resize_file(dir.Path("plain"), plain.size() / 2); }},
      {"source appended to", true,
       [&] { std::filesystem::resize_file(dir.Path("plain"), plain.size() + 1); }},
      {"source rewritten at its length", true, [&] { rewrite("plain", flipped); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("plain", plain);
    dir.Write("sealed", sealed);
    Aged(dir.Path(c.seal ? "plain" : "sealed"));
    CNGManager engine(c.seal ? "t" : "");
    Collected put;
    put.on_put = c.change;
    platform::ReadableFile source =
        platform::OpenForReading(dir.Path(c.seal ? "plain" : "sealed").c_str());
    EXPECT_EQ((c.seal ? SealStreamed(engine, {}, source, put)
                      : testing::UnsealStreamed(engine, source, put))
                  .cause,
              Cause::kSourceChanged);
    EXPECT_GE(put.puts, 1) << "changed after its first chunk went out";
  }
  // Changed between the IV's hash and the cipher's pass over it.
  dir.Write("plain", plain);
  Aged(dir.Path("plain"));
  CNGManager derived("t");
  platform::ReadableFile source = platform::OpenForReading(dir.Path("plain").c_str());
  CodecOptions options;
  ASSERT_TRUE(DeriveStreamed(derived, source, options).done());
  rewrite("plain", flipped);
  ASSERT_TRUE(source.MoveTo(0));
  Collected put;
  EXPECT_EQ(SealStreamed(derived, options, source, put).cause, Cause::kSourceChanged);
}

// Where the folder takes no new file, the destination is written in place,
// from its source made whole, as chosen before its first byte is read; a
// pipe, whose bytes go by before its destination is chosen, fails and leaves
// the destination as it was.
TEST(CNGManagerStreamed, AResultWrittenInPlaceIsMadeWholeFromItsSource) {
  testing::TempDir dir;
  const testing::Bytes content = testing::PatternBytes((std::size_t{3} << 19) + 1, 23);
  dir.Write("plain", content);
  dir.Write("out", testing::BytesOf("as it was"));
  platform::FailEvery(Call::kFileCreate);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* writer = fdopen(ends[1], "wb");
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(std::fwrite("piped", 1, 5, writer), 5u);
  std::fclose(writer);
  const Target out{BeginNamed(dir.Path("out"))};
  const Outcome piped =
      RunEncryptCall(platform::ReadableFile::Adopt(ends[0], true), out, "t");
  EXPECT_EQ(piped.cause, Cause::kDestinationUnwritable);
  EXPECT_EQ(dir.Read("out"), testing::BytesOf("as it was"));

  platform::ReadableFile file = platform::OpenForReading(dir.Path("plain").c_str());
  const Outcome read_again = RunEncryptCall(std::move(file), out, "t");
  EXPECT_TRUE(read_again.done());
  // A reproducible seal made in place, its IV hashed on the way, is the one
  // made through a temporary.
  platform::ReadableFile again = platform::OpenForReading(dir.Path("plain").c_str());
  const Target in_place{BeginNamed(dir.Path("repro"))};
  dir.Write("repro", testing::BytesOf("as it was"));
  EXPECT_TRUE(RunEncryptCall(std::move(again), in_place, "t", IvChoice::kDerived).done());
  platform::ClearFaults();
  ASSERT_TRUE(RunEncryptCall(platform::OpenForReading(dir.Path("plain").c_str()),
                             Target{BeginNamed(dir.Path("through"))}, "t",
                             IvChoice::kDerived)
                  .done());
  EXPECT_EQ(dir.Read("repro"), dir.Read("through"));
  std::filesystem::remove(dir.Path("repro"));
  std::filesystem::remove(dir.Path("through"));
  testing::Bytes sealed = content;
  sealed.push_back('t');
  EXPECT_EQ(testing::ReferenceOpen(dir.Read("out").value_or(testing::Bytes{})), sealed);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"out", "plain"}));
}

}  // namespace
}  // namespace mirdcng
