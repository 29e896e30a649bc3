// ChunkPump: how a streamed operation moves a file through one small buffer
// at a time: read into a chunk, transform it where it lies, write it out.
//
// A streamed operation says what each step does (ChunkSteps): read a chunk,
// give it to a codec, put what the codec made; a pump says when they run.
// The library's own pump (RunSerially) runs them in turn on the caller's
// thread, as the exports must: the library keeps no threads. A program with threads of
// its own may bring a pump that reads ahead and writes behind on threads of its own (the
// mirdcng command's, tools/io/), so long as it keeps each step's order: Fill, Transform
// and Drain each see the chunks in the file's order, a chunk is transformed only after it
// was filled and drained only after it was transformed, and no step runs once one has
// failed. Fill and Drain may run on threads other than the caller's; Transform runs on
// the caller's.
#ifndef MIRDCNG_ENGINE_CHUNK_PUMP_H_
#define MIRDCNG_ENGINE_CHUNK_PUMP_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/window.h"
#include "platform/outcome.h"

namespace mirdcng {

// Every chunk's buffer: kChunkLead bytes of room before what is read (a
// container's header goes there), the operation's chunk size read at most
// (kChunkBytes in shipped builds; a multiple of the cipher's block, from one
// block up), kChunkTail after (a tag and a block of padding).
inline constexpr std::size_t kChunkLead = 32;
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
inline constexpr std::size_t kChunkTail = 512;

// ChunkRoom is how much a chunk of `chunk_bytes` reads, for a file that has
// `remaining` bytes left (-1: not known): `chunk_bytes`, or less for a
// smaller file, whose one chunk then takes it whole and finds its end. A
// multiple of the cipher's block, always.
inline constexpr std::size_t ChunkRoom(std::int64_t remaining,
                                       std::size_t chunk_bytes = kChunkBytes) {
  if (remaining < 0 || static_cast<std::uint64_t>(remaining) >= chunk_bytes) {
    return chunk_bytes;
  }
  return (static_cast<std::size_t>(remaining) / 16 + 1) * 16;
}

// Chunk is one buffer of kChunkLead + room + kChunkTail bytes on its way
// through the steps.
struct Chunk {
  std::uint8_t* base = nullptr;
  std::size_t room = kChunkBytes;  // what Fill may read
  std::size_t begin = kChunkLead;  // what counts: [begin, begin + length)
  std::size_t length = 0;
  bool last = false;        // nothing follows it
  std::uint64_t index = 0;  // which chunk of the file it is, from 0

  std::size_t capacity() const { return kChunkLead + room + kChunkTail; }
  // What a codec is given of it, and what it made.
  Window AsWindow() const { return {base, capacity(), begin, length, last}; }
  void Take(const Window& made) {
    begin = made.begin;
    length = made.length;
  }
};

// ChunkSteps are a streamed operation's three steps; each returns kDone or why it
// failed, which ends the run.
class ChunkSteps {
 public:
  virtual ~ChunkSteps() = default;
  // Remaining is how many bytes the file has left to read, as measured
  // before the first chunk (-1: not known), for the pump to size its buffers.
  virtual std::int64_t Remaining() const = 0;
  // ChunkBytes is the most a chunk reads: a pump's chunks have the room
  // ChunkRoom(Remaining(), ChunkBytes()).
  virtual std::size_t ChunkBytes() const { return kChunkBytes; }
  // Fill reads the next chunk into base + kChunkLead (chunk.room at most,
  // and all of it unless it is the last) and says whether it is the last.
  virtual Outcome Fill(Chunk& chunk) = 0;
  // Transform turns the chunk's bytes into what is written, in its buffer.
  virtual Outcome Transform(Chunk& chunk) = 0;
  // Drain writes the chunk's bytes out.
  virtual Outcome Drain(const Chunk& chunk) = 0;
  // Writes says whether Drain writes what it is given (a pass that only
  // reads a file, to hash it, writes nothing: a pump that counts the bytes
  // it moved counts none of it).
  virtual bool Writes() const { return true; }
  // Positional says whether Fill reads chunk.index from where it lies
  // (index × room of the Remaining() bytes, whatever was read before), and
  // Transform and Drain need no order: a pump may then run chunks through all
  // three steps on several threads at once, in any order. Its chunks are
  // those from 0 to Remaining() / room, the last of them the last, room
  // being ChunkRoom(Remaining(), ChunkBytes()) as for every pump's chunks; only steps
  // that write nothing (Writes() false) and know Remaining() say so.
  virtual bool Positional() const { return false; }
};

// ChunkSink takes a streamed operation's result, piece after piece, in the
// file's order, from the thread that drains (the caller's, or the pump's
// writer). A failure it returns ends the operation.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  virtual Outcome Put(std::span<const std::uint8_t> bytes) = 0;
};

// ChunkPump is given to an operation by its caller (CNGManager::UsePump),
// for every pass the operation makes over its file: Run is called again once
// it has returned, never while it runs.
class ChunkPump {
 public:
  virtual ~ChunkPump() = default;
  // Run drives `steps` from the first chunk to the last; returns kDone, or
  // the first failure of a step (kOutOfMemory when its buffers cannot be had).
  virtual Outcome Run(ChunkSteps& steps) = 0;
};

// RunSteps runs `chunk` through Fill, Transform and Drain in turn, up to the
// first that fails: a pump's whole work on one chunk, where it runs the
// three on one thread.
[[nodiscard]] inline Outcome RunSteps(ChunkSteps& steps, Chunk& chunk) {
  Outcome step = steps.Fill(chunk);
  if (step.done()) {
    step = steps.Transform(chunk);
  }
  if (step.done()) {
    step = steps.Drain(chunk);
  }
  return step;
}

// RunSerially is the library's pump: one buffer, the steps in turn.
[[nodiscard]] Outcome RunSerially(ChunkSteps& steps);

// RunPump runs `steps` through `pump`, the caller's, or serially when it is
// null (the exports' case).
[[nodiscard]] inline Outcome RunPump(ChunkPump* pump, ChunkSteps& steps) {
  return pump != nullptr ? pump->Run(steps) : RunSerially(steps);
}

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_CHUNK_PUMP_H_
