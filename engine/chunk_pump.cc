/*
 * Drives one streamed operation on the caller's thread, filling, transforming and draining each
 * chunk in turn through a single buffer until the last chunk or a failure.
 */
#include "engine/chunk_pump.h"

#include "platform/memory/heap_block.h"

namespace mirdcng {
Outcome RunSerially(ChunkSteps& steps) {
  // Wiped as it goes: plaintext passes through it either way.
  const std::size_t room = ChunkRoom(steps.Remaining(), steps.ChunkBytes());
  const HeapBlock buffer =
      HeapBlock::Allocate(Chunk{nullptr, room}.capacity(), HeapBlock::Wipe::kYes);
  if (!buffer) {
    return {Cause::kOutOfMemory, 0};
  }
  for (std::uint64_t index = 0;; ++index) {
    // A fresh Chunk each turn resets the begin, length and last left by the previous one.
    Chunk chunk{buffer.get(), room};
    chunk.index = index;
    const Outcome step = RunSteps(steps, chunk);
    if (!step.done() || chunk.last) {
      return step;
    }
  }
}

}  // namespace mirdcng
