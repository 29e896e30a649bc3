// The process heap, on the blocks that whole files are held in
// (platform/memory/blocks.h). Windows hands out a valid block for a request of zero
// bytes, so this does too.
#include <cstring>

#include "platform/cng/cng.h"
#include "platform/memory/blocks.h"
#include "platform/memory/memory.h"
#include "platform/system/calls.h"

namespace {

// Any non-null value serves: there is one heap, and it cannot be closed.
int process_heap_tag;

}  // namespace

namespace mirdcng::platform {

void* AllocateBytes(std::size_t bytes) { return internal::AllocateFileBlock(bytes); }

void FreeBytes(void* block, Wipe wipe) { internal::FreeBlock(block, wipe); }

}  // namespace mirdcng::platform

HANDLE GetProcessHeap() { return &process_heap_tag; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &process_heap_tag) {
    return nullptr;
  }
  void* block = mirdcng::platform::internal::AllocateHeapBlock(bytes);
  if (block != nullptr && (flags & HEAP_ZERO_MEMORY) != 0) {
    std::memset(block, 0, bytes);
  }
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (heap != &process_heap_tag) {
    return 0;
  }
  mirdcng::platform::internal::FreeBlock(block, mirdcng::blocks::Wipe::kNo);
  return 1;
}

void* SecureZeroMemory(void* block, SIZE_T length) {
  if (block != nullptr && length != 0) {
    explicit_bzero(block, length);
  }
  return block;
}
