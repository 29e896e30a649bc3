#include "tests/support/codec_windows.h"

#include <algorithm>
#include <vector>

#include "engine/container_format.h"
#include "engine/unseal_codec.h"

namespace mirdcng::testing {
namespace {

// Fenced is a window's buffer of `capacity` bytes between two fences that
// no codec may write.
class Fenced {
 public:
  explicit Fenced(std::size_t capacity)
      : bytes_(capacity + 2 * kFence, kFenceByte), capacity_(capacity) {}
  std::uint8_t* data() { return bytes_.data() + kFence; }
  Window At(std::size_t begin, std::size_t length, bool last) {
    return {data(), capacity_, begin, length, last};
  }
  bool Held() const {
    const auto intact = [](std::uint8_t byte) { return byte == kFenceByte; };
    const std::uint8_t* end = bytes_.data() + bytes_.size();
    return std::all_of(bytes_.data(), bytes_.data() + kFence, intact) &&
           std::all_of(end - kFence, end, intact);
  }

 private:
  static constexpr std::size_t kFence = 32;
  static constexpr std::uint8_t kFenceByte = 0xA5;
  Bytes bytes_;
  std::size_t capacity_;
};

// Turn gives `input` to `turn` as one window, `lead` bytes into a fenced
// buffer of `lead` + `room` bytes, and appends what it made to `made`.
template <class Codec>
void Turn(Codec turn, std::span<const std::uint8_t> input, std::size_t lead,
          std::size_t room, bool last, Made& made) {
  Fenced buffer(lead + room);
  std::copy(input.begin(), input.end(), buffer.data() + lead);
  Window window = buffer.At(lead, input.size(), last);
  made.outcome = turn(window);
  made.fenced = made.fenced && buffer.Held();
  if (made.outcome.done()) {
    made.bytes.insert(made.bytes.end(), window.data(), window.data() + window.length);
  }
}

// Chunks is `count` windows of `chunk` bytes. (Pushed one by one: GCC's
// null-dereference check, at -O2 with MinGW, sees a fault in the vector's
// fill constructor that cannot happen.)
std::vector<std::size_t> Chunks(std::size_t count, std::size_t chunk) {
  std::vector<std::size_t> chunks;
  chunks.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    chunks.push_back(chunk);
  }
  return chunks;
}

// The windows a road of `chunk` bytes a chunk gives a codec for `length`
// bytes: whole chunks, then the rest, which for a seal is empty where its
// source ends on a chunk's edge, and for an unseal never is.
std::vector<std::size_t> SealSplit(std::size_t length, std::size_t chunk) {
  if (chunk == kWhole) {
    return {length};
  }
  std::vector<std::size_t> split = Chunks(length / chunk, chunk);
  split.push_back(length % chunk);
  return split;
}

std::vector<std::size_t> UnsealSplit(std::size_t length, std::size_t chunk) {
  if (chunk == kWhole || length <= chunk) {
    return {length};
  }
  std::vector<std::size_t> split = Chunks((length - 1) / chunk, chunk);
  split.push_back(length - split.size() * chunk);
  return split;
}

// CheckTail has `codec` check the tail it asks for of `cipher`, from a
// fenced buffer of its own.
void CheckTail(UnsealCodec& codec, std::span<const std::uint8_t> cipher, Made& made) {
  const UnsealCodec::TailSpan span = codec.Tail();
  Fenced buffer(span.before + span.length);
  const auto from = cipher.subspan(span.at - span.before, span.before + span.length);
  std::copy(from.begin(), from.end(), buffer.data());
  made.outcome = codec.CheckTail({buffer.data(), from.size()});
  made.fenced = made.fenced && buffer.Held();
}

}  // namespace

void SealWindow(SealCodec& codec, std::span<const std::uint8_t> input, std::size_t lead,
                std::size_t room, bool last, Made& made) {
  Turn([&codec](Window& window) { return codec.Seal(window); }, input, lead, room, last,
       made);
}

Made SealInWindows(CNGManager& engine, std::span<const std::uint8_t> source,
                   std::size_t chunk, const CodecOptions& options) {
  SealCodec codec(engine, options);
  const std::size_t tag = engine.caller_tag().size();
  const std::vector<std::size_t> split = SealSplit(source.size(), chunk);
  Made made;
  std::size_t at = 0;
  for (std::size_t i = 0; i < split.size() && made.outcome.done(); ++i) {
    const bool last = i + 1 == split.size();
    SealWindow(codec, source.subspan(at, split[i]), i == 0 ? kHeaderLength : 0,
               last ? PaddedLength(split[i] + tag) : split[i], last, made);
    at += split[i];
  }
  return made;
}

Made UnsealInWindows(std::span<const std::uint8_t> container, const Unsealing& how,
                     std::span<const std::uint8_t> body_read) {
  CNGManager engine(how.tag);
  CodecOptions options;
  options.trailer = how.trailer;
  UnsealCodec codec(engine, options);
  Made made;
  made.outcome = codec.Head(container.first(std::min(container.size(), kHeaderLength)));
  if (made.outcome.done()) {
    made.outcome = codec.Begin(container.size() - kHeaderLength);
  }
  if (made.outcome.done() && how.chunk != kWhole) {
    CheckTail(codec, container.subspan(kHeaderLength), made);
  }
  const auto open = [&codec](Window& window) { return codec.Open(window); };
  const auto body = body_read.subspan(std::min(body_read.size(), kHeaderLength));
  const std::vector<std::size_t> split = UnsealSplit(body.size(), how.chunk);
  std::size_t at = 0;
  for (std::size_t i = 0; i < split.size() && made.outcome.done(); ++i) {
    Turn(open, body.subspan(at, split[i]), 0, split[i], i + 1 == split.size(), made);
    at += split[i];
  }
  return made;
}

Outcome UnsealStreamed(CNGManager& engine, platform::ReadableFile& source,
                       ChunkSink& sink, const CodecOptions& options) {
  UnsealCodec codec(engine, options);
  const Outcome checked = CheckUnsealable(source, codec);
  return checked.done() ? UnsealChecked(options, source, codec, sink) : checked;
}

}  // namespace mirdcng::testing
