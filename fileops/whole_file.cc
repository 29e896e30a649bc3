#include "fileops/whole_file.h"

#include <algorithm>
#include <cstring>

namespace mirdcng {
namespace {

// A file that outruns what was expected is read on into a block that grows
// by half again whenever it is full, and by this much at least.
constexpr std::size_t kTailStep = std::size_t{64} << 10;

Outcome Done() { return {}; }
Outcome TooLarge() { return {Cause::kTooLarge, 0}; }
Outcome OutOfMemory() { return {Cause::kOutOfMemory, 0}; }

// Space counts the bytes of `out` free for the file after its first `length`.
std::size_t Space(const HeapBlock& out, Room room, std::size_t length) {
  return out.size() - room.before - room.after - length;
}

// Grow moves the first `room.before + length` bytes of `out` into a block
// larger by half again, or by kTailStep at least, with room.after behind.
bool Grow(HeapBlock& out, Room room, std::size_t length) {
  const std::size_t wanted = out.size() + std::max(kTailStep, out.size() / 2);
  HeapBlock larger = HeapBlock::ForWholeFile(wanted);
  if (!larger) {
    return false;
  }
  std::memcpy(larger.get(), out.get(), room.before + length);
  out = std::move(larger);  // the old block is wiped as it goes
  return true;
}

// Refuse gives up the block and what was read into it, and says why.
Outcome Refuse(Outcome why, HeapBlock& out, std::size_t& length) {
  out.Release();
  length = 0;
  return why;
}

// ReadTail reads whatever follows the expected bytes: nothing, unless the
// file grew or could not be measured. One byte's read finds the common case,
// the end of the file, without moving the block.
Outcome ReadTail(platform::ReadableFile& file, Room room, std::size_t limit,
                 HeapBlock& out, std::size_t& length) {
  std::uint8_t probe = 0;
  std::size_t got = 0;
  if (const Outcome read = file.Read({&probe, 1}, got); got == 0) {
    return read;  // the end of the file, or a failed read
  }
  if (Space(out, room, length) == 0 && !Grow(out, room, length)) {
    return Refuse(OutOfMemory(), out, length);
  }
  out.get()[room.before + length++] = probe;
  for (;;) {
    if (length >= limit) {
      return Refuse(TooLarge(), out, length);
    }
    if (Space(out, room, length) == 0 && !Grow(out, room, length)) {
      return Refuse(OutOfMemory(), out, length);
    }
    const Outcome more =
        file.Read({out.get() + room.before + length, Space(out, room, length)}, got);
    length += got;
    if (got == 0 || !more.done()) {
      return more;
    }
  }
}

}  // namespace

Outcome ReadWholeFile(platform::ReadableFile& file, Room room, std::size_t limit,
                      std::int64_t expected, HeapBlock& out, std::size_t& length, End end,
                      FirstBytes* head) {
  length = 0;
  if (expected < 0) {
    expected = file.Left();
  }
  if (expected >= 0 && static_cast<std::uint64_t>(expected) >= limit) {
    out.Release();
    return TooLarge();
  }
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(expected, 0));
  out = HeapBlock::ForWholeFile(room.before + size + room.after);
  if (!out) {
    return OutOfMemory();
  }
  // One large read straight into the block, for the size expected.
  const std::span<std::uint8_t> body{out.get() + room.before, size};
  Outcome read;
  std::size_t got = 0;
  if (head != nullptr) {
    read = file.ReadTwo(head->into, body, got);
    head->length = std::min(got, head->into.size());
    got -= head->length;
    if (head->length < head->into.size()) {
      return read;  // the end of the file, or a failed read
    }
  } else {
    read = file.Read(body, got);
  }
  length = got;
  if (length < size || !read.done()) {
    return read;
  }
  if (end == End::kMeasured && size > 0) {
    return Done();
  }
  return ReadTail(file, room, limit, out, length);
}

}  // namespace mirdcng
