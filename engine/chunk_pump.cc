#include "engine/chunk_pump.h"

#include <atomic>

#include "engine/heap_block.h"

namespace mirdcng {
namespace {

std::atomic<PumpMaker> pump_maker{nullptr};

}  // namespace

Outcome RunSerially(ChunkSteps& steps) {
  // Wiped as it goes: plaintext passes through it either way.
  const std::size_t room = ChunkRoom(steps.Remaining());
  const HeapBlock buffer =
      HeapBlock::Allocate(Chunk{nullptr, room}.capacity(), HeapBlock::Wipe::kYes);
  if (!buffer) {
    return {Cause::kOutOfMemory, 0};
  }
  for (std::uint64_t index = 0;; ++index) {
    Chunk chunk{buffer.get(), room};
    chunk.index = index;
    const Outcome step = RunSteps(steps, chunk);
    if (!step.done() || chunk.last) {
      return step;
    }
  }
}

void SetPumpMaker(PumpMaker make) noexcept { pump_maker.store(make); }

Outcome RunPump(ChunkSteps& steps) {
  if (const PumpMaker make = pump_maker.load(); make != nullptr) {
    if (const std::unique_ptr<ChunkPump> pump = make(); pump) {
      return pump->Run(steps);
    }
  }
  return RunSerially(steps);
}

}  // namespace mirdcng
