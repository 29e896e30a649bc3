// Decrypting an arbitrary file must never crash, leak or read outside its
// buffers; and whatever it accepts must be a container that, re-encrypted
// with the same tag, decrypts to the same content. The streamed roads, at a
// chunk size of one, two or three blocks or of 4096 bytes, must agree with
// the whole ones: the file unsealed, and sealed as a plaintext, each a chunk
// at a time, gives what the whole road gives, or the same refusal, so that
// every chunk boundary and the tail's check first meet random files.
//
// Input: one byte selects the tag length (its low 3 bits; the tag is taken
// from the next bytes) and the chunk size (its next 2 bits), the rest is the
// file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/cng_manager.h"
#include "fileops/source_codec.h"
#include "mirdcng/mirdcng.h"
#include "platform/files/share_open.h"

namespace {

// Whole containers beyond this size teach the fuzzer nothing new.
constexpr std::size_t kMaxInput = 1 << 16;

// A folder of the process's own, removed when the process ends.
class WorkFolder {
 public:
  WorkFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("mirdcng-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& WorkDir() {
  static const WorkFolder folder;
  return folder.path();
}

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data,
               std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<char> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

using mirdcng::CNGManager;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunkSizes[] = {16, 32, 48, 4096};

// Collected keeps what a streamed road puts.
class Collected final : public mirdcng::ChunkSink {
 public:
  mirdcng::Outcome Put(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  Bytes bytes_;
};

// Agree traps unless a whole and a streamed road ended alike: both done, or
// both refused for the same cause, the streamed one having put nothing.
void Agree(const mirdcng::Outcome& whole, const mirdcng::Outcome& streamed,
           const Collected& put) {
  if (whole.cause != streamed.cause || (!whole.done() && !put.bytes_.empty())) {
    __builtin_trap();
  }
}

// UnsealBoth unseals `path` whole and at `chunk` bytes a chunk; returns the
// content, which both gave, or nothing when both refused it.
std::optional<Bytes> UnsealBoth(const std::filesystem::path& path, const std::string& tag,
                                std::size_t chunk) {
  CNGManager whole(tag);
  mirdcng::WholeFile held;
  const mirdcng::Outcome unsealed = mirdcng::UnsealWhole(
      whole, mirdcng::platform::OpenForReading(path.string().c_str()),
      CNGManager::Trailer::kMatch, held);
  CNGManager streamed(tag);
  streamed.UseChunkBytes(chunk);
  Collected put;
  mirdcng::platform::Opened source =
      mirdcng::platform::OpenForReading(path.string().c_str());
  Agree(unsealed,
        mirdcng::UnsealStreamed(streamed, source, CNGManager::Trailer::kMatch, put), put);
  if (!unsealed.done()) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> content = held.Content();
  if (!std::equal(content.begin(), content.end(), put.bytes_.begin(), put.bytes_.end())) {
    __builtin_trap();
  }
  return put.bytes_;
}

// SealBoth seals `plain` (its bytes `plaintext`) whole and at `chunk` bytes
// a chunk: the same refusal, or containers of one size, the streamed one
// unsealing (whole and streamed) to `plaintext`.
void SealBoth(const std::filesystem::path& plain, std::span<const std::uint8_t> plaintext,
              const std::string& tag, std::size_t chunk) {
  CNGManager whole(tag);
  mirdcng::WholeFile held;
  const mirdcng::Outcome sealed = mirdcng::SealWhole(
      whole, mirdcng::platform::OpenForReading(plain.string().c_str()), held);
  CNGManager streamed(tag);
  streamed.UseChunkBytes(chunk);
  Collected put;
  mirdcng::platform::Opened source =
      mirdcng::platform::OpenForReading(plain.string().c_str());
  Agree(sealed, mirdcng::SealStreamed(streamed, source, put), put);
  if (!sealed.done()) {
    return;
  }
  const auto container = WorkDir() / "streamed.EBS";
  WriteFile(container, put.bytes_.data(), put.bytes_.size());
  const std::optional<Bytes> back = UnsealBoth(container, tag, chunk);
  if (held.Container().size() != put.bytes_.size() || !back ||
      !std::equal(back->begin(), back->end(), plaintext.begin(), plaintext.end())) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) {
    return 0;
  }
  const std::size_t tag_length = std::min<std::size_t>(data[0] % 8, size - 1);
  std::string tag(reinterpret_cast<const char*>(data + 1), tag_length);
  tag = tag.substr(0, tag.find('\0'));
  const std::uint8_t* file = data + 1 + tag_length;
  const std::size_t file_size = size - 1 - tag_length;

  const auto src = WorkDir() / "in.EBS";
  const auto dst = WorkDir() / "out.EBS";
  const auto again = WorkDir() / "again.EBS";
  std::filesystem::remove(dst);
  WriteFile(src, file, file_size);
  const std::size_t chunk = kChunkSizes[(data[0] >> 3) % 4];
  SealBoth(src, {file, file_size}, tag, chunk);
  static_cast<void>(UnsealBoth(src, tag, chunk));

  int err = -1;
  const bool decrypted =
      cng_77z(src.string().c_str(), dst.string().c_str(), tag.c_str(), err);
  if (!decrypted) {
    // Refusals leave no destination, and say only 0 or 5.
    if ((err != 0 && err != 5) || std::filesystem::exists(dst)) {
      __builtin_trap();
    }
    return 0;
  }
  // Whatever decrypts is content that survives another round.
  const std::vector<char> content = ReadFile(dst);
  if (err != 0 ||
      !cng_77x(dst.string().c_str(), again.string().c_str(), tag.c_str(), err)) {
    // A plaintext beginning with the marker, or empty with no tag, is refused.
    return 0;
  }
  if (!cng_77z(again.string().c_str(), dst.string().c_str(), tag.c_str(), err) ||
      ReadFile(dst) != content) {
    __builtin_trap();
  }
  return 0;
}
