// Test-only control over the pipe library's memory: make one allocation fail.
//
// It exists only in the mirdutils_testing variant of the library, which links
// its definitions of the library's memory (chunk_memory.h) in place of the
// shipped ones. The fault is process-wide.
#ifndef MIRDUTILS_TESTING_FAULT_INJECTION_H_
#define MIRDUTILS_TESTING_FAULT_INJECTION_H_

namespace mirdutils::testing {

// FailAllocation makes the `nth` allocation of the library from now on (1 for
// the next one) fail, and no other; 0 makes none fail. Counting starts again.
void FailAllocation(int nth);

// AllocationCount returns how many allocations were made since the last
// FailAllocation, the failed one included.
int AllocationCount();

// AllocationFailed reports whether the allocation chosen to fail has come.
bool AllocationFailed();

}  // namespace mirdutils::testing

#endif  // MIRDUTILS_TESTING_FAULT_INJECTION_H_
