// The pipe library's memory. Every allocation it makes comes from here: none
// throws, each reports exhaustion as null, and a test build can make any one
// of them fail (mirdutils/fault_injection.h).
//
// AllocateChunk returns `size` bytes for a queue pipe's content, or null;
// FreeChunk gives them back. The content may be plaintext: FreeChunk wipes a
// chunk before its memory goes back to the C allocator. (A block that a
// caller hands over whole, mirdutils/adopt.h, is released by the caller's own
// function instead.)
#ifndef MIRDUTILS_CHUNK_MEMORY_H_
#define MIRDUTILS_CHUNK_MEMORY_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace mirdutils {

#if defined(MIRDUTILS_FAULT_INJECTION)
// AllocationFails counts an allocation and reports whether a test chose it to
// fail.
bool AllocationFails() noexcept;
#else
inline bool AllocationFails() noexcept { return false; }
#endif

// A chunk is preceded by its size, so that FreeChunk knows what to wipe; the
// prefix keeps the chunk aligned for any object.
inline constexpr std::size_t kChunkPrefix = alignof(std::max_align_t);

[[nodiscard]] inline std::byte* AllocateChunk(std::size_t size) noexcept {
  if (AllocationFails() || size > static_cast<std::size_t>(-1) - kChunkPrefix) {
    return nullptr;
  }
  auto* raw = static_cast<std::byte*>(std::malloc(kChunkPrefix + size));
  if (raw == nullptr) {
    return nullptr;
  }
  std::memcpy(raw, &size, sizeof size);
  return raw + kChunkPrefix;
}

inline void FreeChunk(std::byte* bytes) noexcept {
  if (bytes == nullptr) {
    return;
  }
  std::byte* const raw = bytes - kChunkPrefix;
  std::size_t size = 0;
  std::memcpy(&size, raw, sizeof size);
  std::memset(bytes, 0, size);
  // The clearing must happen although the memory is freed next.
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
  std::free(raw);
}

// New makes a T, or returns null when there is no memory for it.
// REQUIRES: T's constructor does not throw.
template <class T, class... Args>
[[nodiscard]] T* New(Args&&... args) noexcept {
  if (AllocationFails()) {
    return nullptr;
  }
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace mirdutils

#endif  // MIRDUTILS_CHUNK_MEMORY_H_
