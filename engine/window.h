// Window: the bytes a codec is given, in the buffer where it turns them into
// what follows them.
#ifndef MIRDCNG_ENGINE_WINDOW_H_
#define MIRDCNG_ENGINE_WINDOW_H_

#include <cstddef>
#include <cstdint>

namespace mirdcng {

// The bytes [begin, begin + length) of the `capacity` bytes at `base`. A
// codec turns them in place and may write before `begin` (a header) and
// after them (a trailer, a block of padding), within the buffer; it then
// moves `begin` and `length` to what it made. `last`: nothing follows them.
struct Window {
  std::uint8_t* base = nullptr;
  std::size_t capacity = 0;
  std::size_t begin = 0;
  std::size_t length = 0;
  bool last = false;

  std::uint8_t* data() const { return base + begin; }
  // space is how much a transform may write from `begin` on.
  std::size_t space() const { return capacity - begin; }
};

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_WINDOW_H_
