// What the engine relies on from the AES provider and the random generator,
// stated as Windows' own bcrypt behaves: property values, size queries, the IV
// buffer as the chaining state, in-place operation (both APIs allow an output
// that is the input itself, and no other overlap), the statuses, and known
// answers at several chunkings; and GCM's tag over authenticated data, which
// the command's reproducible IVs are made of.
//
// Written against platform/cng/cng.h alone (no other cipher, no fault control),
// so that the same suite runs against the stand-in and against the real
// bcrypt on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/cng/cng.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/under_wine.h"

namespace {

// kWindowsExact guards the checks that Windows' bcrypt passes (and so must
// the stand-in) but Wine's reimplementation of it does not. Wine 8 does not
// leave the last ciphertext block in the IV buffer: it keeps the chain inside
// the key instead, and goes on from there when the next call on the key brings
// the same IV bytes. It answers bad padding with STATUS_UNSUCCESSFUL after
// looking at the last pad byte alone, which it refuses only above 16. And it
// treats an empty decryption input differently. It hands a GCM nonce of the
// wrong size to GnuTLS, which fails it with STATUS_INTERNAL_ERROR (a GMAC
// with a right one it computes as Windows does). The Windows build's tests run under
// Wine, and the same programs on Windows itself, so the choice is made when
// the program runs: only a process under Wine is let off these checks.
const bool kWindowsExact = !mirdcng::testing::UnderWine();

// Windows' status values, spelled out: not every SDK's headers declare them all.
constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008u);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023u);
constexpr NTSTATUS kDataError = static_cast<NTSTATUS>(0xC000003Eu);
constexpr NTSTATUS kInvalidBufferSize = static_cast<NTSTATUS>(0xC0000206u);

constexpr ULONG kBlock = 16;
constexpr ULONG kPadding = BCRYPT_BLOCK_PADDING;

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed + i * 37);
  }
  return bytes;
}

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

Bytes LastBlock(const Bytes& bytes) { return Bytes(bytes.end() - kBlock, bytes.end()); }

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// AesKey is an open "AES" provider and a key made in a key object of the
// provider's "ObjectLength", from the process heap, as the engine makes it;
// in the chaining `mode` when one is given (the provider's default, CBC,
// otherwise).
class AesKey {
 public:
  explicit AesKey(Bytes secret, const wchar_t* mode = nullptr) {
    if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0) !=
        kSuccess) {
      algorithm_ = nullptr;
      return;
    }
    const auto mode_size = static_cast<ULONG>(
        mode != nullptr ? (std::wcslen(mode) + 1) * sizeof(wchar_t) : 0);
    if (mode != nullptr &&
        BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)), mode_size,
                          0) != kSuccess) {
      return;
    }
    ULONG count = 0;
    if (BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH,
                          reinterpret_cast<PUCHAR>(&object_length_), sizeof(ULONG),
                          &count, 0) != kSuccess) {
      return;
    }
    key_object_ = static_cast<PUCHAR>(HeapAlloc(GetProcessHeap(), 0, object_length_));
    if (key_object_ == nullptr ||
        BCryptGenerateSymmetricKey(algorithm_, &key_, key_object_, object_length_,
                                   secret.data(), static_cast<ULONG>(secret.size()),
                                   0) != kSuccess) {
      key_ = nullptr;
    }
  }
  ~AesKey() {
    if (key_ != nullptr) {
      BCryptDestroyKey(key_);
    }
    if (algorithm_ != nullptr) {
      BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    HeapFree(GetProcessHeap(), 0, key_object_);
  }
  AesKey(const AesKey&) = delete;
  AesKey& operator=(const AesKey&) = delete;

  BCRYPT_ALG_HANDLE algorithm() const { return algorithm_; }
  BCRYPT_KEY_HANDLE get() const { return key_; }

  // Destroy destroys the key now; its key object stays until the end.
  NTSTATUS Destroy() { return BCryptDestroyKey(std::exchange(key_, nullptr)); }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
  ULONG object_length_ = 0;
  PUCHAR key_object_ = nullptr;
};

enum class Direction { kEncrypt, kDecrypt };

const char* Name(Direction direction) {
  return direction == Direction::kEncrypt ? "encrypt" : "decrypt";
}

// CipherCall is one BCryptEncrypt or BCryptDecrypt with the engine's argument
// shape; `iv` is the IV buffer, updated in place.
NTSTATUS CipherCall(Direction direction, BCRYPT_KEY_HANDLE key, PUCHAR input,
                    ULONG input_length, Bytes& iv, PUCHAR output, ULONG output_length,
                    ULONG* count, ULONG flags) {
  const auto call = direction == Direction::kEncrypt ? BCryptEncrypt : BCryptDecrypt;
  return call(key, input, input_length, nullptr, iv.data(), static_cast<ULONG>(iv.size()),
              output, output_length, count, flags);
}

struct Output {
  NTSTATUS status = kSuccess;
  Bytes bytes;  // cut to the count reported, when the call succeeded
};

// Transform runs one call over `input` into a buffer with room for any
// padding: a separate one, or with `in_place` the input's own.
Output Transform(Direction direction, BCRYPT_KEY_HANDLE key, const Bytes& input,
                 Bytes& iv, ULONG flags, bool in_place = false) {
  Bytes separate = input;
  separate.push_back(0);  // a valid pointer even for empty input
  Output result;
  result.bytes = input;
  result.bytes.resize(input.size() + kBlock);
  ULONG count = 0;
  result.status =
      CipherCall(direction, key, in_place ? result.bytes.data() : separate.data(),
                 static_cast<ULONG>(input.size()), iv, result.bytes.data(),
                 static_cast<ULONG>(result.bytes.size()), &count, flags);
  result.bytes.resize(result.status == kSuccess ? count : 0);
  return result;
}

// TransformInPieces runs one call per block, chained through the IV buffer
// alone; only the last piece (the last 1 to 16 bytes) carries the padding flag.
Output TransformInPieces(Direction direction, BCRYPT_KEY_HANDLE key, const Bytes& input,
                         Bytes& iv, bool padded) {
  Output result;
  std::size_t start = 0;
  do {
    const std::size_t rest = input.size() - start;
    const bool last = rest <= kBlock;
    const std::size_t piece = last ? rest : kBlock;
    const Output part =
        Transform(direction, key,
                  Bytes(input.begin() + static_cast<std::ptrdiff_t>(start),
                        input.begin() + static_cast<std::ptrdiff_t>(start + piece)),
                  iv, last && padded ? kPadding : 0);
    if (part.status != kSuccess) {
      return part;
    }
    result.bytes.insert(result.bytes.end(), part.bytes.begin(), part.bytes.end());
    start += piece;
  } while (start < input.size());
  return result;
}

// --- Provider properties and random bytes ----------------------------------

TEST(CngConformance, ProviderReportsObjectAndBlockLength) {
  AesKey aes(Pattern(16, 1));
  ASSERT_NE(aes.algorithm(), nullptr);
  ASSERT_NE(aes.get(), nullptr) << "a key made in a key object of ObjectLength bytes";
  for (const LPCWSTR property : {BCRYPT_OBJECT_LENGTH, BCRYPT_BLOCK_LENGTH}) {
    ULONG value = 0;
    ULONG count = 0;
    ASSERT_EQ(
        BCryptGetProperty(aes.algorithm(), property, reinterpret_cast<PUCHAR>(&value),
                          sizeof value, &count, 0),
        kSuccess);
    EXPECT_EQ(count, sizeof(ULONG));
    if (std::wcscmp(property, BCRYPT_BLOCK_LENGTH) == 0) {
      EXPECT_EQ(value, kBlock);
    } else {
      EXPECT_GT(value, 0u);
    }
  }
}

TEST(CngConformance, SystemPreferredRandomNeedsNoProvider) {
  Bytes first(64, 0);
  Bytes second(64, 0);
  ASSERT_EQ(BCryptGenRandom(nullptr, first.data(), static_cast<ULONG>(first.size()),
                            BCRYPT_USE_SYSTEM_PREFERRED_RNG),
            kSuccess);
  ASSERT_EQ(BCryptGenRandom(nullptr, second.data(), static_cast<ULONG>(second.size()),
                            BCRYPT_USE_SYSTEM_PREFERRED_RNG),
            kSuccess);
  // 512 random bits each: equal draws, or a draw left all zero, mean no randomness.
  EXPECT_NE(first, second);
  EXPECT_NE(first, Bytes(64, 0));
  EXPECT_NE(second, Bytes(64, 0));
}

// --- Size queries and the IV buffer -----------------------------------------

TEST(CngConformance, SizeQueriesReportTheOutputAndLeaveTheIvAlone) {
  AesKey aes(Pattern(16, 2));
  ASSERT_NE(aes.get(), nullptr);
  struct Case {
    Direction direction;
    ULONG flags;
    ULONG input;
    ULONG expected;
  };
  const Case cases[] = {
      // Encryption with padding: (n & ~15) + 16, a whole block when n is whole.
      {Direction::kEncrypt, kPadding, 0, 16},
      {Direction::kEncrypt, kPadding, 1, 16},
      {Direction::kEncrypt, kPadding, 15, 16},
      {Direction::kEncrypt, kPadding, 16, 32},
      {Direction::kEncrypt, kPadding, 17, 32},
      {Direction::kEncrypt, kPadding, 100, 112},
      {Direction::kEncrypt, 0, 48, 48},
      // Decryption: the input size, an upper bound of the plaintext.
      {Direction::kDecrypt, kPadding, 16, 16},
      {Direction::kDecrypt, kPadding, 48, 48},
      {Direction::kDecrypt, 0, 32, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.direction)) + " of " + std::to_string(c.input) +
                 " bytes, flags " + std::to_string(c.flags));
    Bytes input = Pattern(c.input + 1, 3);
    Bytes iv = Pattern(kBlock, 4);
    ULONG count = 0;
    EXPECT_EQ(CipherCall(c.direction, aes.get(), input.data(), c.input, iv, nullptr, 0,
                         &count, c.flags),
              kSuccess);
    EXPECT_EQ(count, c.expected);
    EXPECT_EQ(iv, Pattern(kBlock, 4));
  }
}

// --- Known answers -----------------------------------------------------------

// Each call leaves the last ciphertext block in the IV buffer, which the
// engine's chunks rely on: calls a block at a time, chained through that
// buffer alone, give what one call gives.

TEST(CngConformance, KnownAnswersAtEveryChunkingAndInPlace) {
  const auto vectors = mirdcng::testing::ReadCipherVectors(MIRDCNG_TEST_DATA_DIR
                                                           "/vectors/aes_128_cbc.txt");
  ASSERT_GE(vectors.size(), 5u);
  enum class Chunking { kWhole, kInPieces, kInPlace };
  for (const auto& vector : vectors) {
    const auto shared_key = std::make_unique<AesKey>(vector.key);
    ASSERT_NE(shared_key->get(), nullptr);
    const ULONG flags = vector.padded() ? kPadding : 0;
    for (const Chunking chunking :
         {Chunking::kWhole, Chunking::kInPieces, Chunking::kInPlace}) {
      if (chunking == Chunking::kInPieces && !kWindowsExact) {
        continue;
      }
      for (const Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
        SCOPED_TRACE("vector at line " + std::to_string(vector.line) + ", " +
                     Name(direction) + ", chunking " +
                     std::to_string(static_cast<int>(chunking)));
        // One key serves every run, the IV buffer being the whole chaining
        // state; where the key keeps a chain of its own, each run gets a
        // fresh key.
        const auto fresh_key =
            kWindowsExact ? nullptr : std::make_unique<AesKey>(vector.key);
        const AesKey& aes = fresh_key != nullptr ? *fresh_key : *shared_key;
        const bool encrypt = direction == Direction::kEncrypt;
        const Bytes& input = encrypt ? vector.plaintext : vector.ciphertext;
        const Bytes& expected = encrypt ? vector.ciphertext : vector.plaintext;
        Bytes iv = vector.iv;
        Output output;
        switch (chunking) {
          case Chunking::kWhole:
            output = Transform(direction, aes.get(), input, iv, flags);
            break;
          case Chunking::kInPieces:
            output = TransformInPieces(direction, aes.get(), input, iv, vector.padded());
            break;
          case Chunking::kInPlace:
            output = Transform(direction, aes.get(), input, iv, flags, /*in_place=*/true);
            break;
        }
        ASSERT_EQ(output.status, kSuccess);
        EXPECT_EQ(Hex(output.bytes), Hex(expected));
        if (kWindowsExact) {
          EXPECT_EQ(Hex(iv), Hex(LastBlock(vector.ciphertext)));
        }
      }
    }
  }
}

// The engine holds each file once: its two passes run in place, the output
// into the input's own buffer with exactly the room the size query asked for
// (the padding's block behind the plaintext; nothing more for decryption).
// Undoing a transform, as the fallback that writes a file in place must when
// its write fails, runs the other direction right after on the same key,
// from the same IV bytes: the call starts from the IV it is given, whatever
// the key did before, and the ciphertext made again is the one decrypted.
TEST(CngConformance, InPlacePassesUndoEachOtherOnOneKey) {
  AesKey aes(Pattern(16, 25));
  ASSERT_NE(aes.get(), nullptr);
  const Bytes file_iv = Pattern(kBlock, 26);
  // In place, as the engine calls: a size query, then the call itself into the
  // same buffer of exactly that size. Returns the bytes it counted.
  const auto in_place = [&](Direction direction, Bytes& buffer, ULONG input_length) {
    Bytes iv = file_iv;
    ULONG size = 0;
    EXPECT_EQ(CipherCall(direction, aes.get(), buffer.data(), input_length, iv, nullptr,
                         0, &size, kPadding),
              kSuccess);
    EXPECT_LE(size, buffer.size());
    ULONG count = 0;
    EXPECT_EQ(CipherCall(direction, aes.get(), buffer.data(), input_length, iv,
                         buffer.data(), size, &count, kPadding),
              kSuccess);
    return count;
  };
  for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 4101u}) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const Bytes plaintext = Pattern(length, 27);
    Bytes iv = file_iv;
    const Output apart =
        Transform(Direction::kEncrypt, aes.get(), plaintext, iv, kPadding);
    ASSERT_EQ(apart.status, kSuccess);

    Bytes buffer = plaintext;
    buffer.resize(apart.bytes.size());  // room for the padding, and no more
    const auto sealed = static_cast<ULONG>(buffer.size());
    EXPECT_EQ(in_place(Direction::kEncrypt, buffer, static_cast<ULONG>(length)), sealed);
    EXPECT_EQ(Hex(buffer), Hex(apart.bytes));
    EXPECT_EQ(in_place(Direction::kDecrypt, buffer, sealed), length);
    EXPECT_EQ(
        Hex(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length))),
        Hex(plaintext));
    EXPECT_EQ(in_place(Direction::kEncrypt, buffer, static_cast<ULONG>(length)), sealed);
    EXPECT_EQ(Hex(buffer), Hex(apart.bytes));
  }
}

// --- Statuses ------------------------------------------------------------------

TEST(CngConformance, PartialBlocksAreRefused) {
  AesKey aes(Pattern(16, 8));
  ASSERT_NE(aes.get(), nullptr);
  struct Case {
    Direction direction;
    ULONG flags;
    std::size_t length;
  };
  const Case cases[] = {
      {Direction::kDecrypt, kPadding, 1},  {Direction::kDecrypt, kPadding, 15},
      {Direction::kDecrypt, kPadding, 17}, {Direction::kDecrypt, kPadding, 47},
      {Direction::kDecrypt, 0, 15},        {Direction::kDecrypt, 0, 33},
      {Direction::kEncrypt, 0, 1},         {Direction::kEncrypt, 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.direction)) + " of " + std::to_string(c.length) +
                 " bytes, flags " + std::to_string(c.flags));
    Bytes iv = Pattern(kBlock, 9);
    EXPECT_EQ(
        Transform(c.direction, aes.get(), Pattern(c.length, 10), iv, c.flags).status,
        kInvalidBufferSize);
  }
}

TEST(CngConformance, EmptyPaddedDecryptionFails) {
  if (!kWindowsExact) {
    GTEST_SKIP() << "empty decryption input is taken differently here";
  }
  AesKey aes(Pattern(16, 11));
  ASSERT_NE(aes.get(), nullptr);
  Bytes iv = Pattern(kBlock, 12);
  EXPECT_NE(Transform(Direction::kDecrypt, aes.get(), Bytes(), iv, kPadding).status,
            kSuccess);
}

// Every pad byte is checked, not just the last: a block is made to decrypt to
// chosen final bytes by encrypting them without padding.
TEST(CngConformance, EveryPadByteIsChecked) {
  AesKey aes(Pattern(16, 13));
  ASSERT_NE(aes.get(), nullptr);
  struct Case {
    const char* name;
    Bytes tail;  // the last bytes of the decrypted block
    NTSTATUS status;
    ULONG count;       // on success
    bool wine_agrees;  // Wine 8 (last byte above 16 refused) agrees
  };
  const Case cases[] = {
      {"pad of 4", {4, 4, 4, 4}, kSuccess, 12 + 16, true},
      {"pad of 1", {9, 1}, kSuccess, 15 + 16, true},
      {"a whole block of padding", Bytes(16, 16), kSuccess, 16, true},
      {"last byte 0", {0}, kDataError, 0, false},
      {"last byte 17", {17}, kDataError, 0, true},
      {"middle pad byte wrong", {4, 4, 5, 4}, kDataError, 0, false},
      {"first pad byte wrong", {3, 4, 4, 4}, kDataError, 0, false},
      {"first of 16 pad bytes wrong",
       [] {
         Bytes tail(16, 16);
         tail[0] = 15;
         return tail;
       }(),
       kDataError, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!kWindowsExact && !c.wine_agrees) {
      continue;
    }
    // Two blocks: the first plain data, the second ending in the tail.
    Bytes plaintext = Pattern(32, 14);
    std::copy(c.tail.begin(), c.tail.end(),
              plaintext.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    Bytes iv = Pattern(kBlock, 15);
    const Output sealed = Transform(Direction::kEncrypt, aes.get(), plaintext, iv, 0);
    ASSERT_EQ(sealed.status, kSuccess);
    iv = Pattern(kBlock, 15);
    const Output opened =
        Transform(Direction::kDecrypt, aes.get(), sealed.bytes, iv, kPadding);
    if (kWindowsExact || c.status == kSuccess) {
      EXPECT_EQ(opened.status, c.status);
    } else {
      EXPECT_NE(opened.status, kSuccess);
    }
    if (c.status == kSuccess) {
      EXPECT_EQ(opened.bytes, Bytes(plaintext.begin(), plaintext.begin() + c.count));
    }
  }
}

// --- GCM: a tag over authenticated data -------------------------------------

// GcmCall is one BCryptEncrypt with a GCM key, and a tag of `tag.size()`.
NTSTATUS GcmCall(const AesKey& aes, Bytes nonce, Bytes aad, Bytes& data, Bytes& tag,
                 PUCHAR output, ULONG* count, ULONG flags = 0) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = nonce.data();
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = aad.empty() ? nullptr : aad.data();
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag.data();
  info.cbTag = static_cast<ULONG>(tag.size());
  return BCryptEncrypt(aes.get(), data.data(), static_cast<ULONG>(data.size()), &info,
                       nullptr, 0, output, static_cast<ULONG>(data.size()), count, flags);
}

// Known answers: the second and the fourth of GCM's defining test cases, and
// a tag over 1001 bytes of authenticated data alone, as the reproducible IVs
// take it (from OpenSSL). An empty input still goes through real buffers: a
// null output with an input is only a size query, which computes no tag.
TEST(CngConformance, GcmTagsMatchKnownAnswers) {
  struct Case {
    const char* key;
    const char* nonce;
    Bytes aad;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
  };
  const char* key4 = "feffe9928665731c6d6a8f9467308308";
  const char* nonce4 = "cafebabefacedbaddecaf888";
  const char* zeros = "00000000000000000000000000000000";
  const Case cases[] = {
      {zeros,
       "000000000000000000000000",
       {},
       zeros,
       "0388dace60b6a392f328c2b971b2fe78",
       "ab6e47d42cec13bdf53a67b21257bddf"},
      {key4, nonce4, FromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
       "5bc94fbc3221a5db94fae95ae7121a47"},
      {key4, nonce4, Pattern(1001, 3), "", "", "e4cef5960b5319fdba5dfbe3178b5f38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tag ") + c.tag);
    const AesKey aes(FromHex(c.key), BCRYPT_CHAIN_MODE_GCM);
    ASSERT_NE(aes.get(), nullptr);
    Bytes data = FromHex(c.plaintext);
    Bytes output(data.size() + 1);
    Bytes tag(16, 0xEE);
    const Bytes unchanged = tag;
    ULONG count = 0;
    if (!data.empty()) {  // with no input either, Wine computes the tag all the same
      ASSERT_EQ(GcmCall(aes, FromHex(c.nonce), c.aad, data, tag, nullptr, &count),
                kSuccess);
      EXPECT_EQ(count, data.size());
      EXPECT_EQ(tag, unchanged);
    }
    ASSERT_EQ(GcmCall(aes, FromHex(c.nonce), c.aad, data, tag, output.data(), &count),
              kSuccess);
    output.resize(count);
    EXPECT_EQ(Hex(output), c.ciphertext);
    EXPECT_EQ(Hex(tag), c.tag);
  }
}

TEST(CngConformance, GcmRefusesMalformedParameters) {
  const AesKey aes(Pattern(16, 30), BCRYPT_CHAIN_MODE_GCM);
  ASSERT_NE(aes.get(), nullptr);
  Bytes data = Pattern(32, 31);
  Bytes output(32);
  Bytes tag(16);
  Bytes too_long_tag(17);
  ULONG count = 0;
  if (kWindowsExact) {
    EXPECT_EQ(GcmCall(aes, Pattern(11, 32), {}, data, tag, output.data(), &count),
              kInvalidParameter);
  }
  EXPECT_EQ(GcmCall(aes, Pattern(12, 32), {}, data, too_long_tag, output.data(), &count),
            kInvalidParameter);
  EXPECT_EQ(GcmCall(aes, Pattern(12, 32), {}, data, tag, output.data(), &count, kPadding),
            kInvalidParameter);
  // Without its parameters the call has no nonce.
  EXPECT_EQ(BCryptEncrypt(aes.get(), data.data(), 32, nullptr, nullptr, 0, output.data(),
                          32, &count, 0),
            kInvalidParameter);
}

TEST(CngConformance, NullHandlesAreInvalid) {
  Bytes data = Pattern(32, 16);
  Bytes out(48);
  Bytes iv = Pattern(kBlock, 17);
  ULONG count = 0;
  for (const Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
    SCOPED_TRACE(Name(direction));
    EXPECT_EQ(
        CipherCall(direction, nullptr, data.data(), 32, iv, nullptr, 0, &count, kPadding),
        kInvalidHandle);
    EXPECT_EQ(CipherCall(direction, nullptr, data.data(), 32, iv, out.data(),
                         static_cast<ULONG>(out.size()), &count, kPadding),
              kInvalidHandle);
  }
  ULONG value = 0;
  EXPECT_EQ(BCryptGetProperty(nullptr, BCRYPT_BLOCK_LENGTH,
                              reinterpret_cast<PUCHAR>(&value), sizeof value, &count, 0),
            kInvalidHandle);
  BCRYPT_KEY_HANDLE key = nullptr;
  Bytes key_object(4096);
  Bytes secret = Pattern(16, 18);
  EXPECT_EQ(BCryptGenerateSymmetricKey(
                nullptr, &key, key_object.data(), static_cast<ULONG>(key_object.size()),
                secret.data(), static_cast<ULONG>(secret.size()), 0),
            kInvalidHandle);
}

#if !defined(_WIN32)
// The stand-in refuses a destroyed key for as long as its key object lives,
// rather than use what is left of it.
TEST(CngConformance, DestroyedKeyIsInvalid) {
  AesKey aes(Pattern(16, 22));
  const BCRYPT_KEY_HANDLE destroyed = aes.get();
  ASSERT_NE(destroyed, nullptr);
  ASSERT_EQ(aes.Destroy(), kSuccess);
  for (const Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
    SCOPED_TRACE(Name(direction));
    Bytes iv = Pattern(kBlock, 23);
    EXPECT_EQ(Transform(direction, destroyed, Pattern(32, 24), iv, kPadding).status,
              kInvalidHandle);
  }
  EXPECT_EQ(BCryptDestroyKey(destroyed), kInvalidHandle);
}
#endif  // !_WIN32

TEST(CngConformance, TooSmallOutputReportsTheSizeNeeded) {
  AesKey aes(Pattern(16, 19));
  ASSERT_NE(aes.get(), nullptr);
  struct Case {
    Direction direction;
    ULONG input;
    ULONG output;
    ULONG needed;
  };
  const Case cases[] = {
      {Direction::kEncrypt, 20, 16, 32},
      {Direction::kEncrypt, 32, 32, 48},  // the extra block of padding counts
      {Direction::kDecrypt, 48, 16, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.direction)) + " of " + std::to_string(c.input) +
                 " into " + std::to_string(c.output));
    // Decryption gets a true ciphertext, so that only the size can be wrong.
    Bytes iv = Pattern(kBlock, 21);
    Bytes input = Pattern(c.input, 20);
    if (c.direction == Direction::kDecrypt) {
      input = Transform(Direction::kEncrypt, aes.get(), Pattern(c.input - 8, 20), iv,
                        kPadding)
                  .bytes;
      ASSERT_EQ(input.size(), c.input);
      iv = Pattern(kBlock, 21);
    }
    Bytes output(c.output);
    ULONG count = 0;
    EXPECT_EQ(CipherCall(c.direction, aes.get(), input.data(), c.input, iv, output.data(),
                         c.output, &count, kPadding),
              kBufferTooSmall);
    EXPECT_EQ(count, c.needed);
  }
}

}  // namespace
