// Opening an arbitrary file as a pipe must never crash, leak or read outside
// its buffers; a file served raw must read back byte for byte, and one served
// decrypted must have the layout of a whole container and a plaintext that
// fits its ciphertext. The same file unsealed by the streamed road, its
// trailer dropped as the pipe drops it, must give what the pipe served, or
// be refused, having put nothing, where the pipe served the file raw.
//
// This harness stays on the file road, as the codecs' own go in memory
// (decrypt_fuzzer, round_trip_fuzzer): a pipe is opened on a stream and a
// name, and so on a file, and the file it writes serves both of the file
// layer's readings of a container, the whole one (the pipe's) and the
// streamed one.
//
// Input: the file. Seeds: the decrypt fuzzer's named seeds, without their
// leading tag bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/chunk_pump.h"
#include "engine/cng_manager.h"
#include "engine/container_format.h"
#include "engine/container_header.h"
#include "fileops/core.h"
#include "mirdcng/mirdcng.h"
#include "platform/files/readable_file.h"
#include "tests/support/codec_windows.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 16;

// The process's one input file, removed when the process ends.
class InputFile {
 public:
  InputFile()
      : path_((std::filesystem::temp_directory_path() /
               ("mirdcng-pipe-fuzz-" + std::to_string(::getpid()) + ".EBS"))
                  .string()) {}
  ~InputFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& FilePath() {
  static const InputFile file;
  return file.path();
}

std::vector<std::uint8_t> ReadToEnd(zulpipe* pipe) {
  std::vector<std::uint8_t> all;
  std::uint8_t buffer[4096];
  for (long long got; (got = zulread(pipe, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      __builtin_trap();
    }
    all.insert(all.end(), buffer, buffer + got);
  }
  return all;
}

// Whole says whether the `size` bytes at `data` have a whole container's
// layout: the marker, the header and a non-zero number of blocks.
bool Whole(const std::uint8_t* data, std::size_t size) {
  return size >= mirdcng::kHeaderLength + mirdcng::kCipherBlock &&
         data[0] == mirdcng::kContainerMarker &&
         (size - mirdcng::kHeaderLength) % mirdcng::kCipherBlock == 0;
}

// CheckDecrypted traps unless `content`, served decrypted from the `size`
// bytes at `data`, fits them: a whole container, whose plaintext and trailer
// are its ciphertext less 1 to 16 bytes of padding.
void CheckDecrypted(const std::uint8_t* data, std::size_t size,
                    const std::vector<std::uint8_t>& content) {
  if (!Whole(data, size) || content.empty()) {
    __builtin_trap();
  }
  const std::size_t sealed = content.size() + data[mirdcng::kTagLengthOffset];
  const std::size_t ciphertext = size - mirdcng::kHeaderLength;
  if (sealed >= ciphertext || sealed + mirdcng::kCipherBlock < ciphertext) {
    __builtin_trap();
  }
}

// Collected keeps what a streamed road puts.
class Collected final : public mirdcng::ChunkSink {
 public:
  mirdcng::Outcome Put(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<std::uint8_t> bytes_;
};

// CheckStreamed traps unless the streamed unseal of the file at `path`, at
// `chunk` bytes a chunk, gives `served` (the pipe's content, none when it
// served the file raw): the same bytes, or a refusal that put nothing.
void CheckStreamed(const std::string& path, std::size_t chunk,
                   const std::optional<std::vector<std::uint8_t>>& served) {
  mirdcng::CNGManager engine("");
  mirdcng::CodecOptions options;
  options.chunk_bytes = chunk;
  options.trailer = mirdcng::Trailer::kDrop;
  mirdcng::platform::ReadableFile source =
      mirdcng::platform::OpenForReading(path.c_str());
  Collected put;
  const mirdcng::Outcome unsealed =
      mirdcng::testing::UnsealStreamed(engine, source, put, options);
  const bool same = served ? unsealed.done() && put.bytes_ == *served
                           : !unsealed.done() && put.bytes_.empty();
  if (!same) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) {
    return 0;
  }
  const std::string& path = FilePath();
  std::FILE* stream = std::fopen(path.c_str(), "w+b");
  if (stream == nullptr || std::fwrite(data, 1, size, stream) != size ||
      std::fflush(stream) != 0) {
    __builtin_trap();
  }
  int err = -1;
  zulpipe* pipe = create_cng77_pipe(stream, path.c_str(), false, err);
  std::optional<std::vector<std::uint8_t>> served;
  if (pipe == nullptr) {
    // Only a container that decrypts to nothing gives no pipe.
    if (err != 3 || !Whole(data, size)) {
      __builtin_trap();
    }
    served.emplace();
  } else {
    const bool decrypted = zulwrite(pipe, nullptr, 0) == 0;
    const std::vector<std::uint8_t> content = ReadToEnd(pipe);
    zulclose(pipe);
    if (err != -1 ||
        (!decrypted && content != std::vector<std::uint8_t>(data, data + size))) {
      __builtin_trap();
    }
    if (decrypted) {
      CheckDecrypted(data, size, content);
      served = content;
    }
  }
  // A file whose first byte is no marker is refused by it, on every road
  // (decrypt_fuzzer, in memory): only a container is read again, in chunks
  // of 1 to 64 blocks as its size gives.
  if (size > 0 && data[0] == mirdcng::kContainerMarker) {
    CheckStreamed(path, mirdcng::kCipherBlock * (1 + size % 64), served);
  }
  std::fclose(stream);
  return 0;
}
