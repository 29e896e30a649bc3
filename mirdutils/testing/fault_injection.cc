// The test build's memory (chunk_memory.h): the runtime's, each allocation
// counted, and the one a test chose failed.
#include "mirdutils/testing/fault_injection.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "mirdutils/chunk_memory.h"

namespace mirdutils {
namespace {

std::atomic<int> count{0};
std::atomic<int> fail_at{0};
std::atomic<bool> failed{false};

// Counts an allocation and reports whether a test chose it to fail.
bool AllocationFails() noexcept {
  const int nth = ++count;
  if (nth != fail_at.load()) {
    return false;
  }
  failed = true;
  return true;
}

}  // namespace

void* AllocateContent(std::size_t bytes) noexcept {
  return AllocationFails() ? nullptr : std::malloc(bytes);
}

void* AllocateObject(std::size_t bytes) noexcept {
  return AllocationFails() ? nullptr : ::operator new(bytes, std::nothrow);
}

namespace testing {

void FailAllocation(int nth) {
  fail_at = 0;
  count = 0;
  failed = false;
  fail_at = nth;
}

int AllocationCount() { return count; }

bool AllocationFailed() { return failed; }

}  // namespace testing
}  // namespace mirdutils
