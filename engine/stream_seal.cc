// CNGManager::SealStreamed: the seal of a file through one
// chunk at a time, CBC chained from chunk to chunk through the IV buffer,
// each chunk through the same two-pass call as a whole file, the padding on
// the last chunk only. CNG leaves the last ciphertext block in the IV
// buffer, either way; the engine puts it there itself before each chunk all
// the same, so that a provider that keeps the chain elsewhere (as Wine's
// does, inside the key) is told it again.
//
// A derived IV needs the whole plaintext before the first block: the caller
// reads the file through its hash first and gives the seal the IV
// (CNGManager::UseIv).
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; those that run the cipher run on the
// caller's, and alone touch the engine.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cng_manager.h"
#include "engine/unchanged_source.h"
#include "platform/files/share_open.h"

namespace mirdcng {
namespace {

// LeftToRead is what is left to read of `source`, -1 when not known.
std::int64_t LeftToRead(const platform::Opened& source) {
  const long at = std::ftell(source.file.get());
  return source.size >= 0 && at >= 0 && source.size >= at ? source.size - at : -1;
}

// PlainReader reads a source to seal a chunk at a time, with the tag after
// its last byte, and refuses what a whole seal refuses, in the same order.
// Its last chunk ends the reading: the source must have held what it
// measured, and be unchanged since it was opened.
class PlainReader {
 public:
  PlainReader(const platform::Opened& source, const std::string& tag,
              CNGManager::Marked marked)
      : source_(source),
        file_(source.file.get()),
        expected_(LeftToRead(source)),
        tag_(tag),
        marked_(marked) {}

  std::int64_t Expected() const { return expected_; }

  Outcome Fill(Chunk& chunk) {
    std::uint8_t* at = chunk.base + kChunkLead;
    errno = 0;
    const std::size_t got = std::fread(at, 1, chunk.room, file_);
    if (got < chunk.room && std::ferror(file_) != 0) {
      return {Cause::kSourceReadFailed, LastError()};
    }
    read_ += got;
    if (read_ >= kMaxSealedBytes - tag_.size()) {
      return {Cause::kTooLarge, 0};
    }
    chunk.length = got;
    chunk.last = got < chunk.room;
    if (chunk.last) {
      if (const Outcome same = Unchanged(source_, read_, expected_); !same.done()) {
        return same;
      }
      std::memcpy(at + got, tag_.data(), tag_.size());
      chunk.length += tag_.size();
    }
    return std::exchange(first_, false) ? SealRefusal({at, chunk.length}, marked_)
                                        : Outcome{};
  }

 private:
  const platform::Opened& source_;
  std::FILE* file_;
  std::int64_t expected_;
  const std::string& tag_;
  CNGManager::Marked marked_;
  std::uint64_t read_ = 0;
  bool first_ = true;
};

}  // namespace

class StreamedSeal final : public ChunkSteps {
 public:
  StreamedSeal(CNGManager& engine, PlainReader reader, std::int64_t remaining,
               ChunkSink& sink)
      : engine_(engine), reader_(std::move(reader)), remaining_(remaining), sink_(sink) {}

  std::int64_t Remaining() const override { return remaining_; }
  std::size_t ChunkBytes() const override { return engine_.chunkBytes_; }

  Outcome Fill(Chunk& chunk) override { return reader_.Fill(chunk); }

  Outcome Transform(Chunk& chunk) override {
    const bool first = std::exchange(first_transform_, false);
    return engine_.EncryptChunk(chunk, first) ? Outcome{} : engine_.outcome();
  }

  Outcome Drain(const Chunk& chunk) override {
    return sink_.Put({chunk.base + chunk.begin, chunk.length});
  }

 private:
  CNGManager& engine_;
  PlainReader reader_;
  std::int64_t remaining_;
  ChunkSink& sink_;
  bool first_transform_ = true;
};

bool CNGManager::Sealable(const platform::Opened& source) {
  HeldFile unused;
  if (!TakeSource(source, unused)) {
    return false;
  }
  if (TagTooLong(tag.size())) {
    return Fail(Cause::kTagTooLong);
  }
  // Refused by its size alone, unread, as a whole read would refuse it.
  return source.size < 0 ||
         static_cast<std::uint64_t>(source.size) < kMaxSealedBytes - tag.size() ||
         Fail(Cause::kTooLarge);
}

bool CNGManager::SealStreamed(platform::Opened& source, ChunkSink& sink) {
  if (!Sealable(source)) {
    return false;
  }
  PlainReader reader(source, tag, markedSource);
  const std::int64_t remaining = reader.Expected();
  StreamedSeal steps(*this, std::move(reader), remaining, sink);
  return Record(RunPump(pump_, steps));
}

bool CNGManager::StartStream(Direction direction, const std::uint8_t* file_iv) {
  if (!AllocateIvs()) {
    return false;
  }
  if (direction == Direction::kDecrypt) {
    std::memcpy(iv.get(), file_iv, kIvLength);
    return true;
  }
  if (givenIv_) {
    std::memcpy(iv.get(), givenIv_->data(), kIvLength);
  } else if (BCryptGenRandom(nullptr, iv.get(), blockLength,
                             BCRYPT_USE_SYSTEM_PREFERRED_RNG) != STATUS_SUCCESS) {
    return Fail(Cause::kCipherFailed);
  }
  std::memcpy(ivCopy.get(), iv.get(), blockLength);
  return true;
}

bool CNGManager::EncryptChunk(Chunk& chunk, bool first) {
  if (first) {
    if (!StartStream(Direction::kEncrypt, nullptr)) {
      return false;
    }
    std::memcpy(chain_.data(), iv.get(), kIvLength);
  }
  PUCHAR data = chunk.base + chunk.begin;
  ULONG size = 0;
  ULONG written = 0;
  std::memcpy(iv.get(), chain_.data(), kIvLength);
  if (!RunPasses(Direction::kEncrypt, data, static_cast<ULONG>(chunk.length),
                 chunk.capacity() - chunk.begin, blockLength, size, written,
                 chunk.last ? BCRYPT_BLOCK_PADDING : 0)) {
    return false;
  }
  if (written >= kCipherBlock) {
    std::memcpy(chain_.data(), data + written - kCipherBlock, kIvLength);
  }
  chunk.length = written;
  if (first) {
    // The container's header goes before the first chunk's ciphertext; the
    // file records the IV as it was before the chain moved it.
    chunk.begin -= kHeaderLength;
    PUCHAR head = chunk.base + chunk.begin;
    head[kMarkerOffset] = kContainerMarker;
    head[kTagLengthOffset] = static_cast<std::uint8_t>(tag.size());
    std::memcpy(head + kIvOffset, ivCopy.get(), kIvLength);
    chunk.length += kHeaderLength;
  }
  return true;
}

}  // namespace mirdcng
