// SameBytes: the comparison of a container's trailer with the caller's tag.
#ifndef MIRDCNG_ENGINE_SAME_BYTES_H_
#define MIRDCNG_ENGINE_SAME_BYTES_H_

#include <cstddef>
#include <cstdint>

namespace mirdcng {

// SameBytes compares `length` bytes of `a` and `b` in time that depends on
// the length alone, never on where the first difference lies.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < length; ++i) {
    difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

}  // namespace mirdcng

#endif  // MIRDCNG_ENGINE_SAME_BYTES_H_
