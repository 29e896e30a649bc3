#include "tools/library_calls/streamed_hash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/library_calls/derived_iv.h"

namespace mirdcng {
namespace {

// StreamedHash takes a measured source through the IV's hash: S, the tag's
// length then the source and the tag, in pieces of a chunk's room each,
// whole blocks but the last. Each piece is read from where it lies and its
// GMAC stands alone, kept in its own place, so a pump may hash several at
// once, in any order (Positional); the pieces are joined in S's order at the
// end. Nothing is written.
class StreamedHash final : public ChunkSteps {
 public:
  StreamedHash(const platform::ReadableFile& file, std::uint64_t start, std::int64_t size,
               const std::string& tag, Marked marked)
      : file_(file),
        start_(start),
        before_tag_(static_cast<std::uint64_t>(size) + 1),
        tag_(tag),
        marked_(marked),
        pieces_(before_tag_ / ChunkRoom(Remaining()) + 1) {}

  std::int64_t Remaining() const override {
    return static_cast<std::int64_t>(before_tag_);
  }
  bool Writes() const override { return false; }
  bool Positional() const override { return true; }

  Outcome Fill(Chunk& chunk) override {
    // Piece i is S[i × room, (i + 1) × room): the source from one byte
    // before that, the tag's length standing for the byte before the first.
    const std::uint64_t at = chunk.index * chunk.room;
    const std::uint64_t end = std::min<std::uint64_t>(at + chunk.room, before_tag_);
    const std::size_t lead = chunk.index == 0 ? 1 : 0;
    std::uint8_t* data = chunk.base + kChunkLead;
    if (lead != 0) {
      data[-1] = static_cast<std::uint8_t>(tag_.size());
    }
    const std::size_t wanted = static_cast<std::size_t>(end - at) - lead;
    std::size_t got = 0;
    const Outcome read = file_.ReadAt(start_ + at + lead - 1, {data, wanted}, got);
    if (got < wanted) {  // an error, or a source cut short since it was measured
      return read.done() ? Outcome{Cause::kSourceChanged, 0} : read;
    }
    chunk.begin = kChunkLead - lead;
    chunk.length = lead + got;
    chunk.last = chunk.index + 1 == pieces_.size();
    if (chunk.last) {
      std::memcpy(data + got, tag_.data(), tag_.size());
      chunk.length += tag_.size();
    }
    return chunk.index == 0 ? SealRefusal({data, chunk.length - lead}, marked_)
                            : Outcome{};
  }

  Outcome Transform(Chunk& chunk) override {
    return hash_.Hash({chunk.base + chunk.begin, chunk.length}, pieces_[chunk.index])
               ? Outcome{}
               : Outcome{Cause::kCipherFailed, 0};
  }

  Outcome Drain(const Chunk& /*chunk*/) override { return {}; }

  bool Ready() const { return hash_.Ready(); }

  // Finish writes the IV of everything hashed into `iv`, once the pump is over.
  bool Finish(std::span<std::uint8_t, kIvLength> iv) const {
    return hash_.Finish(pieces_, iv);
  }

 private:
  IvHash hash_;
  const platform::ReadableFile& file_;
  std::uint64_t start_;
  std::uint64_t before_tag_;  // S's length without the tag
  const std::string& tag_;
  Marked marked_;
  std::vector<PieceHash> pieces_;  // each written by the one thread that hashed it
};

}  // namespace

Outcome DeriveStreamed(CNGManager& engine, const platform::ReadableFile& source,
                       CodecOptions& options) {
  if (const Outcome sealable = Sealable(engine, source); !sealable.done()) {
    return sealable;
  }
  // Its pieces are read at their places: it must be measured.
  if (!source.AtPlaces() || source.Left() < 0) {
    return {Cause::kSourceReadFailed, EIO};
  }
  StreamedHash steps(source, source.place(), source.Left(), engine.caller_tag(),
                     options.marked);
  if (!steps.Ready()) {
    return {Cause::kCipherFailed, 0};
  }
  // The cipher's pass checks the source again, against the same state: the
  // IV and the ciphertext are of one version of it, or the seal fails.
  const Outcome hashed = RunPump(options.pump, steps);
  if (!hashed.done()) {
    return hashed;
  }
  if (const Outcome same = Unchanged(source); !same.done()) {
    return same;
  }
  std::array<std::uint8_t, kIvLength> iv{};
  if (!steps.Finish(iv)) {
    return {Cause::kCipherFailed, 0};
  }
  options.iv = iv;
  return {};
}

bool HeldIv::Derive(std::span<const std::uint8_t> hashed,
                    std::span<std::uint8_t, kIvLength> out) const {
  return DeriveIv(hashed, out);
}

}  // namespace mirdcng
