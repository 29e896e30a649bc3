// WholeFile: one file read whole, once for the length of a call, into one
// block, and transformed where it lies, the codec given it as one window
// (fileops/source_codec.h): for the conversions that cannot stream (a destination
// written in place, a derived IV, a container from an unmeasured stream, the
// pipe's plaintext); the others stream.
//
// The block comes from the platform's memory for whole files and is wiped as
// it goes (HeapBlock::ForWholeFile): every file passes through it as
// plaintext, before or after its transform. What lies where:
//
//   sealed (SealWhole), the container as it is written, in one piece:
//     [marker, tag length, IV: 18 bytes][ciphertext of source and tag][spare]
//   unsealed (UnsealWhole), the header apart in `header`:
//     [content][tag trailer][spare: what the padding took]
//
// so that a container goes to the disk from the block as it is, and a
// content begins its block, as the queue pipe takes a block over.
//
// ReadWholeFile reads a file into such a block, within the library's 32-bit
// size limit.
#ifndef MIRDCNG_FILEOPS_WHOLE_FILE_H_
#define MIRDCNG_FILEOPS_WHOLE_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/container_format.h"
#include "platform/cng/cng.h"
#include "platform/files/readable_file.h"
#include "platform/memory/heap_block.h"
#include "platform/outcome.h"

namespace mirdcng {

struct WholeFile {
  enum class State { kRead, kSealed, kUnsealed };

  WholeFile() = default;
  ~WholeFile() { SecureZeroMemory(header.data(), header.size()); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Container is the whole container, once sealed.
  std::span<const std::uint8_t> Container() const {
    return {block.get(), kHeaderLength + cipher_length};
  }
  // Content is the plaintext without its trailer, once unsealed.
  std::span<const std::uint8_t> Content() const { return {block.get(), content_length}; }

  State state = State::kRead;
  HeapBlock block;
  // An unsealed container's header, read apart from its ciphertext. It may
  // hold the first bytes of a file that is no container: wiped as it goes.
  std::array<std::uint8_t, kHeaderLength> header{};
  std::size_t header_length = 0;   // of it, the bytes the source had
  std::size_t source_length = 0;   // sealed: the source's bytes, the tag not counted
  std::size_t cipher_length = 0;   // the ciphertext's bytes
  std::size_t plain_length = 0;    // unsealed: content and trailer
  std::size_t content_length = 0;  // unsealed: without the trailer
  std::optional<platform::FileIdentity> identity;  // the source's
  // For a source that is no container, what is left of it to read.
  platform::ReadableFile source;
};

// Room is what a block keeps free around a file's bytes: `before` them (for a
// header) and at least `after` them (for a tag and the cipher's padding).
struct Room {
  std::size_t before = 0;
  std::size_t after = 0;
};

// ReadWholeFile reads `file` from where its reading stands to its end into a new
// block of the platform's memory for whole files, wiped as it goes
// (HeapBlock::ForWholeFile): the bytes land `room.before` bytes into it, and
// at least `room.after` bytes stay free behind them. `expected` is how many
// bytes the caller's opener measured from here on; a negative value gives
// none, and the file is measured here. A file expected to hold `limit` bytes
// or more is refused before anything is read; one that outruns what was
// expected is read to its end, in a larger block, as long as it stays below
// `limit`.
//
// Returns kDone, with the block in `out` and the count of bytes read in
// `length`; kTooLarge or kOutOfMemory, with `out` empty; or kSourceReadFailed
// with the read's errno, when a read failed (`out` then holds an unknown
// prefix). The bytes go straight from the system into the block, with no
// copy left behind anywhere.
//
// `end` says how the end is known: by a read that finds it (kFound), or, for
// a caller that checks the file's size against its opener's afterwards
// (platform::ReadableFile::StillAsOpened), by the `expected` bytes all arriving
// (kMeasured): a file that grew meanwhile is then the caller's to refuse, and
// its common case costs no read that finds nothing.
//
// `head`, when given, takes the first bytes before the block does, in the
// same read (a container's header and its ciphertext: one read for a small
// file); `expected` then counts what follows them, and head->length says how
// many of them came.
enum class End { kFound, kMeasured };
struct FirstBytes {
  std::span<std::uint8_t> into;
  std::size_t length = 0;
};
[[nodiscard]] Outcome ReadWholeFile(platform::ReadableFile& file, Room room,
                                    std::size_t limit, std::int64_t expected,
                                    HeapBlock& out, std::size_t& length,
                                    End end = End::kFound, FirstBytes* head = nullptr);

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_WHOLE_FILE_H_
