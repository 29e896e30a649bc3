// CNGManager::SealStreamed and DeriveStreamed: the seal of a file through one
// chunk at a time, CBC chained from chunk to chunk through the IV buffer,
// each chunk through the same two-pass call as a whole file, the padding on
// the last chunk only. CNG leaves the last ciphertext block in the IV
// buffer, either way; the engine puts it there itself before each chunk all
// the same, so that a provider that keeps the chain elsewhere (as Wine's
// does, inside the key) is told it again.
//
// A derived IV needs the whole plaintext before the first block: the file
// goes through the IV's hash first (DeriveStreamed), then through the
// cipher, read twice but never held whole.
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; those that run the cipher run on the
// caller's, and alone touch the engine.
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cng_manager.h"
#include "engine/derived_iv.h"

namespace mirdcng {
namespace {

// PlainReader reads a source to seal a chunk at a time, with the tag after
// its last byte, and refuses what a whole seal refuses, in the same order.
class PlainReader {
 public:
  PlainReader(std::FILE* file, const std::string& tag, bool refuse_marked)
      : file_(file), tag_(tag), refuse_marked_(refuse_marked) {}

  Outcome Fill(Chunk& chunk) {
    std::uint8_t* at = chunk.base + kChunkLead;
    errno = 0;
    const std::size_t got = std::fread(at, 1, chunk.room, file_);
    if (got < chunk.room && std::ferror(file_) != 0) {
      return {Cause::kSourceReadFailed, errno != 0 ? errno : EIO};
    }
    read_ += got;
    if (read_ >= kMaxSealedBytes - tag_.size()) {
      return {Cause::kTooLarge, 0};
    }
    chunk.length = got;
    chunk.last = got < chunk.room;
    if (chunk.last) {
      std::memcpy(at + got, tag_.data(), tag_.size());
      chunk.length += tag_.size();
    }
    if (std::exchange(first_, false)) {
      // An encrypted file is never encrypted twice, unless the caller
      // vouches that what begins with the marker is plain.
      if (refuse_marked_ && LooksEncrypted({at, chunk.length})) {
        return {Cause::kAlreadyEncrypted, 0};
      }
      if (chunk.length == 0) {
        return {Cause::kNothingToEncrypt, 0};
      }
    }
    return {};
  }

 private:
  std::FILE* file_;
  const std::string& tag_;
  bool refuse_marked_;
  std::uint64_t read_ = 0;
  bool first_ = true;
};

// Remaining is what is left to read of `source`, -1 when not known.
std::int64_t Remaining(const platform::Opened& source) {
  const long at = std::ftell(source.file.get());
  return source.size >= 0 && at >= 0 && source.size >= at ? source.size - at : -1;
}

// StreamedHash takes a source through the IV's hash: S, the tag's length
// then the source and the tag, in pieces of whole blocks, what a chunk leaves
// over going before the next. Each piece's GMAC stands alone, so the two
// steps after reading share the work: Transform hashes the even chunks on
// the caller's thread, Drain the odd ones on a pump's writer (or the same
// thread, in turn). Nothing is written.
class StreamedHash final : public ChunkSteps {
 public:
  StreamedHash(PlainReader reader, std::int64_t remaining, std::uint8_t tag_length)
      : reader_(std::move(reader)), remaining_(remaining), carry_{tag_length} {}

  std::int64_t Remaining() const override { return remaining_; }
  bool Writes() const override { return false; }

  Outcome Fill(Chunk& chunk) override {
    if (const Outcome read = reader_.Fill(chunk); !read.done()) {
      return read;
    }
    chunk.begin -= carried_;
    std::memcpy(chunk.base + chunk.begin, carry_.data(), carried_);
    chunk.length += carried_;
    carried_ = chunk.last ? 0 : chunk.length % kCipherBlock;
    chunk.length -= carried_;
    std::memcpy(carry_.data(), chunk.base + chunk.begin + chunk.length, carried_);
    return {};
  }

  Outcome Transform(Chunk& chunk) override {
    return std::exchange(even_, !even_) ? Hash(0, chunk, evens_) : Outcome{};
  }

  Outcome Drain(const Chunk& chunk) override {
    return std::exchange(odd_, !odd_) ? Hash(1, chunk, odds_) : Outcome{};
  }

  // Finish writes the IV of everything hashed into `iv`, once the pump is over.
  bool Finish(std::span<std::uint8_t, kIvLength> iv) const {
    std::vector<PieceHash> pieces;
    pieces.reserve(evens_.size() + odds_.size());
    for (std::size_t i = 0; i < evens_.size(); ++i) {
      pieces.push_back(evens_[i]);
      if (i < odds_.size()) {
        pieces.push_back(odds_[i]);
      }
    }
    return hash_.Finish(pieces, iv);
  }

  bool Ready() const { return hash_.Ready(); }

 private:
  Outcome Hash(int lane, const Chunk& chunk, std::vector<PieceHash>& into) const {
    PieceHash piece;
    if (!hash_.Hash(lane, {chunk.base + chunk.begin, chunk.length}, piece)) {
      return {Cause::kCipherFailed, 0};
    }
    into.push_back(piece);
    return {};
  }

  IvHash hash_;
  PlainReader reader_;
  std::int64_t remaining_;
  std::array<std::uint8_t, kCipherBlock> carry_;
  std::size_t carried_ = 1;
  bool even_ = true;  // the next chunk Transform sees is even
  bool odd_ = false;  // the next chunk Drain sees is odd
  // Written by one thread each, read once the pump is over.
  std::vector<PieceHash> evens_;
  std::vector<PieceHash> odds_;
};

}  // namespace

class StreamedSeal final : public ChunkSteps {
 public:
  StreamedSeal(CNGManager& engine, PlainReader reader, std::int64_t remaining,
               ChunkSink& sink)
      : engine_(engine), reader_(std::move(reader)), remaining_(remaining), sink_(sink) {}

  std::int64_t Remaining() const override { return remaining_; }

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
  if (tag.size() > kMaxTagLength) {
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
  StreamedSeal steps(*this,
                     PlainReader(source.file.get(), tag, markedSource == Marked::kRefuse),
                     Remaining(source), sink);
  return Record(RunPump(steps));
}

bool CNGManager::DeriveStreamed(platform::Opened& source) {
  if (!Sealable(source)) {
    return false;
  }
  StreamedHash steps(PlainReader(source.file.get(), tag, markedSource == Marked::kRefuse),
                     Remaining(source), static_cast<std::uint8_t>(tag.size()));
  if (!steps.Ready()) {
    return Fail(Cause::kCipherFailed);
  }
  if (!Record(RunPump(steps))) {
    return false;
  }
  derivedIv_.emplace();
  return steps.Finish(*derivedIv_) || Fail(Cause::kCipherFailed);
}

bool CNGManager::StartStream(Direction direction, const std::uint8_t* file_iv) {
  if (!AllocateIvs()) {
    return false;
  }
  if (direction == Direction::kDecrypt) {
    std::memcpy(iv.get(), file_iv, kIvLength);
    return true;
  }
  if (derivedIv_) {
    std::memcpy(iv.get(), derivedIv_->data(), kIvLength);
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
