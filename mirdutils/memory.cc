// The shipped library's memory (chunk_memory.h): the runtime's, as it is.
#include <cstdlib>
#include <new>

#include "mirdutils/chunk_memory.h"

namespace mirdutils {

void* AllocateContent(std::size_t bytes) noexcept { return std::malloc(bytes); }

void* AllocateObject(std::size_t bytes) noexcept {
  return ::operator new(bytes, std::nothrow);
}

}  // namespace mirdutils
