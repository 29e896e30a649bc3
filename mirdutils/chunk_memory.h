// The pipe library's memory. Every allocation it makes comes from here: none
// throws, each reports exhaustion as null, and a test build can make any one
// of them fail (mirdutils/testing/fault_injection.h).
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

// The library's two ways to the C++ runtime's memory: malloc for content,
// the nothrow operator new for objects (which `delete` releases). Defined in
// memory.cc for the shipped library; the test build links its own
// definitions instead (testing/fault_injection.cc), which can fail any one.
[[nodiscard]] void* AllocateContent(std::size_t bytes) noexcept;
[[nodiscard]] void* AllocateObject(std::size_t bytes) noexcept;

// A chunk is preceded by its size, so that FreeChunk knows what to wipe; the
// prefix keeps the chunk aligned for any object.
inline constexpr std::size_t kChunkPrefix = alignof(std::max_align_t);

[[nodiscard]] inline std::byte* AllocateChunk(std::size_t size) noexcept {
  if (size > static_cast<std::size_t>(-1) - kChunkPrefix) {
    return nullptr;
  }
  auto* raw = static_cast<std::byte*>(AllocateContent(kChunkPrefix + size));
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
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = AllocateObject(sizeof(T));
  return memory != nullptr ? ::new (memory) T(std::forward<Args>(args)...) : nullptr;
}

}  // namespace mirdutils

#endif  // MIRDUTILS_CHUNK_MEMORY_H_
