// CodecSteps: the steps of a streamed reading whose chunks go through a codec
// (engine/seal_codec.h, engine/unseal_codec.h) into a sink. Each reading says
// how it reads a chunk (Fill) and which codec call turns it (Turn); the rest
// is here.
#ifndef MIRDCNG_FILEOPS_CODEC_STEPS_H_
#define MIRDCNG_FILEOPS_CODEC_STEPS_H_

#include <cstddef>
#include <cstdint>

#include "engine/chunk_pump.h"
#include "engine/window.h"
#include "platform/outcome.h"

namespace mirdcng {

class CodecSteps : public ChunkSteps {
 public:
  std::int64_t Remaining() const final { return remaining_; }
  std::size_t ChunkBytes() const final { return chunk_bytes_; }

  Outcome Transform(Chunk& chunk) final {
    Window window = chunk.AsWindow();
    const Outcome turned = Turn(window);
    chunk.Take(window);
    return turned;
  }

  Outcome Drain(const Chunk& chunk) final {
    return sink_.Put({chunk.base + chunk.begin, chunk.length});
  }

 protected:
  CodecSteps(std::int64_t remaining, std::size_t chunk_bytes, ChunkSink& sink)
      : remaining_(remaining), chunk_bytes_(chunk_bytes), sink_(sink) {}

  // Turn gives the chunk's bytes to the codec, on the caller's thread.
  virtual Outcome Turn(Window& window) = 0;

 private:
  std::int64_t remaining_;
  std::size_t chunk_bytes_;
  ChunkSink& sink_;
};

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_CODEC_STEPS_H_
