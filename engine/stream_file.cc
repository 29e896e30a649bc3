// CNGManager::UnsealStreamed: the unseal of a file through one chunk at a
// time, its tail checked first, CBC chained from chunk to chunk as the seal
// chains it (engine/stream_seal.cc).
//
// The steps that read (Fill) and put (Drain) touch only their own state and
// may run on a pump's threads; those that run the cipher run on the
// caller's, and alone touch the engine.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/cng_manager.h"
#include "engine/unchanged_source.h"

namespace mirdcng {
namespace {

// The most blocks a container's tail check decrypts: one for the padding at
// most and sixteen more for a 255-byte trailer, and the one before them.
constexpr std::size_t kTailBlocks = 18;

// ReadFailure is why a read of `file` came short: its error, or, when it
// found the end where the file measured more, a file cut short since.
Outcome ReadFailure(std::FILE* file) {
  return std::ferror(file) != 0 ? Outcome{Cause::kSourceReadFailed, LastError()}
                                : Outcome{Cause::kSourceChanged, 0};
}

// SeekTo moves `file` to `at` bytes from its start; kSourceReadFailed, with
// the system's error, where it cannot.
Outcome SeekTo(std::FILE* file, std::int64_t at) {
  errno = 0;
  if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
    return {Cause::kSourceReadFailed, LastError()};
  }
  return {};
}

// ReadHeader reads into `header` the container header of a source measured
// at `size` bytes, from `start` where `file` stands. It refuses, in this
// order: a read error; a source that does not begin as a container
// (kNotEncrypted); a header cut short (kMalformed); a source shorter than a
// header past `start`, or whose place is unknown, as no longer what was
// measured (kSourceReadFailed, EIO).
Outcome ReadHeader(std::FILE* file, long start, std::int64_t size,
                   std::array<std::uint8_t, kHeaderLength>& header) {
  errno = 0;
  const std::size_t head = std::fread(header.data(), 1, kHeaderLength, file);
  if (head < kHeaderLength && std::ferror(file) != 0) {
    return ReadFailure(file);
  }
  switch (HeadOf(std::span(header.data(), head))) {
    case Head::kNotContainer:
      return {Cause::kNotEncrypted, 0};
    case Head::kCutShort:
      return {Cause::kMalformed, 0};
    case Head::kWhole:
      break;
  }
  if (start < 0 || size < start + static_cast<std::int64_t>(kHeaderLength)) {
    return {Cause::kSourceReadFailed, EIO};
  }
  return {};
}

// TailSpan is where a tail check's blocks lie in a ciphertext: `length`
// bytes of its last blocks from `at`, after `before` bytes of the block
// before them, their IV (none when they are the whole ciphertext: the
// header's IV is theirs).
struct TailSpan {
  std::uint64_t at;
  std::size_t before;
  std::size_t length;
};

// TailOf is the span of the last kTailBlocks blocks (all of them, when
// there are fewer) of a ciphertext of `cipher_length` bytes.
TailSpan TailOf(std::uint64_t cipher_length) {
  const std::uint64_t blocks =
      std::min<std::uint64_t>(cipher_length / kCipherBlock, kTailBlocks);
  const std::uint64_t at = cipher_length - blocks * kCipherBlock;
  return {at, at > 0 ? kCipherBlock : 0, static_cast<std::size_t>(blocks * kCipherBlock)};
}

// ReadTail reads `span` of the ciphertext that starts at `body` in `file`
// into `out`, a fresh block wiped as it goes; kOutOfMemory or
// kSourceReadFailed where it cannot.
Outcome ReadTail(std::FILE* file, std::int64_t body, const TailSpan& span,
                 HeapBlock& out) {
  out = HeapBlock::Allocate(span.before + span.length, HeapBlock::Wipe::kYes);
  if (!out) {
    return {Cause::kOutOfMemory, 0};
  }
  const Outcome seek =
      SeekTo(file, body + static_cast<std::int64_t>(span.at - span.before));
  if (!seek.done()) {
    return seek;
  }
  if (std::fread(out.get(), 1, out.size(), file) != out.size()) {
    return ReadFailure(file);
  }
  return {};
}

}  // namespace

// CheckedTail is the ciphertext of a tail check's blocks (and of the block
// before them) as they were read for it, so that the body's reading can be
// held against it: a container whose tail changed between the two readings
// fails, instead of passing content under a tag that was never checked.
struct CheckedTail {
  std::array<std::uint8_t, (kTailBlocks + 1) * kCipherBlock> bytes{};
  std::uint64_t at = 0;  // where in the ciphertext they begin
  std::size_t length = 0;

  // Agrees says whether `chunk`, the ciphertext from `from` on, holds what
  // the check read where the two overlap.
  bool Agrees(std::uint64_t from, std::span<const std::uint8_t> chunk) const {
    const std::uint64_t begin = std::max(from, at);
    const std::uint64_t end = std::min<std::uint64_t>(from + chunk.size(), at + length);
    return begin >= end || std::memcmp(chunk.data() + (begin - from),
                                       bytes.data() + (begin - at), end - begin) == 0;
  }
};

namespace {

// Keep copies the tail `out` read for `span`, before it is decrypted in place.
void Keep(const HeapBlock& out, const TailSpan& span, CheckedTail& checked) {
  checked.at = span.at - span.before;
  checked.length = out.size();
  std::memcpy(checked.bytes.data(), out.get(), out.size());
}

}  // namespace

class StreamedUnseal final : public ChunkSteps {
 public:
  StreamedUnseal(CNGManager& engine, const platform::Opened& source,
                 std::uint64_t cipher_length, std::uint64_t content,
                 const CheckedTail& tail, ChunkSink& sink)
      : engine_(engine),
        source_(source),
        file_(source.file.get()),
        left_(cipher_length),
        content_(content),
        tail_(tail),
        sink_(sink),
        remaining_(static_cast<std::int64_t>(cipher_length)) {}

  std::int64_t Remaining() const override { return remaining_; }
  std::size_t ChunkBytes() const override { return engine_.chunkBytes_; }

  Outcome Fill(Chunk& chunk) override {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.room));
    errno = 0;
    const std::size_t got = std::fread(chunk.base + kChunkLead, 1, wanted, file_);
    if (got < wanted) {
      return ReadFailure(file_);  // an error, or a file cut short since it was measured
    }
    left_ -= got;
    chunk.length = got;
    chunk.last = left_ == 0;
    if (!chunk.last) {
      return {};
    }
    std::uint8_t probe = 0;
    if (std::fread(&probe, 1, 1, file_) != 0) {
      return {Cause::kSourceChanged, 0};  // it grew since it was measured
    }
    return std::ferror(file_) != 0 ? ReadFailure(file_) : Unchanged(source_);
  }

  Outcome Transform(Chunk& chunk) override {
    const bool agrees = tail_.Agrees(at_, {chunk.base + chunk.begin, chunk.length});
    at_ += chunk.length;
    if (!agrees) {
      return {Cause::kSourceChanged, 0};
    }
    if (!engine_.DecryptChunk(chunk)) {
      return engine_.outcome();
    }
    // The trailer is not content: what the tail check counted is all that goes.
    chunk.length =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.length, content_ - put_));
    put_ += chunk.length;
    // Its padding moved: the file changed since its tail was checked.
    return chunk.last && put_ != content_ ? Outcome{Cause::kSourceChanged, 0} : Outcome{};
  }

  Outcome Drain(const Chunk& chunk) override {
    return sink_.Put({chunk.base + chunk.begin, chunk.length});
  }

 private:
  CNGManager& engine_;
  const platform::Opened& source_;
  std::FILE* file_;
  std::uint64_t left_;
  std::uint64_t content_;
  std::uint64_t put_ = 0;
  std::uint64_t at_ = 0;  // the ciphertext's bytes transformed so far
  const CheckedTail& tail_;
  ChunkSink& sink_;
  std::int64_t remaining_;
};

bool CNGManager::DecryptChunk(Chunk& chunk) {
  PUCHAR data = chunk.base + chunk.begin;
  // The next chunk's IV is this chunk's last ciphertext block, which the
  // decryption in place is about to overwrite.
  std::array<std::uint8_t, kIvLength> next{};
  if (chunk.length >= kCipherBlock) {
    std::memcpy(next.data(), data + chunk.length - kCipherBlock, kIvLength);
  }
  std::memcpy(iv.get(), chain_.data(), kIvLength);
  ULONG size = 0;
  ULONG written = 0;
  if (!RunPasses(Direction::kDecrypt, data, static_cast<ULONG>(chunk.length),
                 chunk.length, blockLength, size, written,
                 chunk.last ? BCRYPT_BLOCK_PADDING : 0)) {
    return false;
  }
  chain_ = next;
  chunk.length = written;
  return true;
}

bool CNGManager::CheckTail(std::FILE* file, std::int64_t body,
                           std::uint64_t cipher_length, std::size_t trailer_length,
                           Trailer trailer, std::uint64_t& content,
                           CheckedTail& checked) {
  const TailSpan span = TailOf(cipher_length);
  HeapBlock tail;
  if (const Outcome read = ReadTail(file, body, span, tail); !read.done()) {
    return Record(read);
  }
  Keep(tail, span, checked);
  if (span.before > 0) {
    std::memcpy(iv.get(), tail.get(), kCipherBlock);
  }
  PUCHAR data = tail.get() + span.before;
  ULONG plain = 0;
  if (!RunPasses(Direction::kDecrypt, data, static_cast<ULONG>(span.length), span.length,
                 blockLength, plain, plain)) {
    return false;
  }
  // A trailer longer than the plaintext cannot be taken: malformed.
  const std::uint64_t plain_length = span.at + plain;
  if (plain_length < trailer_length) {
    return Fail(Cause::kMalformed);
  }
  if (trailer == Trailer::kMatch &&
      !TrailerMatches({data + plain - trailer_length, trailer_length}, tag)) {
    return Fail(Cause::kTagMismatch);
  }
  content = plain_length - trailer_length;
  return true;
}

bool CNGManager::UnsealStreamed(platform::Opened& source, Trailer trailer,
                                ChunkSink& sink) {
  HeldFile unused;
  if (!TakeSource(source, unused)) {
    return false;
  }
  std::FILE* const file = source.file.get();
  if (OverSizeLimit(source.size)) {
    return Fail(Cause::kTooLarge);
  }
  const long start = std::ftell(file);
  // It may hold the first bytes of a file that is no container: wiped as it
  // goes, with the rest of `first`.
  HeldFile first;
  std::array<std::uint8_t, kHeaderLength>& header = first.header;
  if (const Outcome read = ReadHeader(file, start, source.size, header); !read.done()) {
    return Record(read);
  }
  const std::size_t trailer_length = header[kTagLengthOffset];
  if (trailer == Trailer::kMatch && EmptyTagRefused(trailer_length, tag)) {
    return Fail(Cause::kTagMismatch);
  }
  const std::int64_t body = start + static_cast<std::int64_t>(kHeaderLength);
  const auto cipher_length = static_cast<std::uint64_t>(source.size - body);
  if (!IsWholeCiphertext(cipher_length)) {
    return Fail(Cause::kMalformed);
  }
  std::uint64_t content = 0;
  CheckedTail checked;
  if (!StartStream(Direction::kDecrypt, header.data() + kIvOffset) ||
      !CheckTail(file, body, cipher_length, trailer_length, trailer, content, checked)) {
    return false;
  }
  std::memcpy(chain_.data(), header.data() + kIvOffset, kIvLength);
  if (const Outcome rewound = SeekTo(file, body); !rewound.done()) {
    return Record(rewound);
  }
  StreamedUnseal steps(*this, source, cipher_length, content, checked, sink);
  return Record(RunPump(pump_, steps));
}

}  // namespace mirdcng
