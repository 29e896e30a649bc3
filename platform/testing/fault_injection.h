// Test-only control over the platform stand-in: make one call fail, count
// the calls made, and look into the memory the library frees.
//
// It exists only in the mirdcng_platform_testing variant of the stand-in,
// whose side of the seam (platform/system/calls.h) consults it; the shipped
// library links the plain side and carries no check at all. Faults are
// process-wide; a test arms one, runs the code under test and clears it
// (ScopedFault does both).
#ifndef MIRDCNG_PLATFORM_TESTING_FAULT_INJECTION_H_
#define MIRDCNG_PLATFORM_TESTING_FAULT_INJECTION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/cng/cng.h"

namespace mirdcng::platform {

// The platform calls that can be made to fail.
enum class Call {
  kOpenAlgorithmProvider,
  kGetProperty,
  kGenerateSymmetricKey,
  kGenRandom,
  kEncrypt,
  kDecrypt,
  kHeapAlloc,
  // The files that files/readable_file.h, files/writable_file.h and
  // files/replacement.h open: opening one, and each read, write and close.
  kFileOpen,
  kFileRead,
  kFileWrite,
  kFileClose,
  // Replacing a file (files/replacement.h): the look at the destination, the
  // temporary's creation, its flush to the disk, the rename over the
  // destination, and the sync of the folder after it.
  kFileStat,
  kFileCreate,
  kFileSync,
  kFileRename,
  kFolderSync,
  // The platform memory behind whole-file buffers (memory.h): AllocateBytes.
  kAllocateBytes,
};
inline constexpr int kCallKinds = 17;

// InjectFault makes the `nth` call of `call` from now on (1 for the next one)
// fail: CNG calls return `status`, HeapAlloc and AllocateBytes return null,
// and the file calls fail with EIO (a failed close still releases the file; a
// failed sync of the folder is not seen by the caller; a failed write has
// first written the first half of what it was given, as a write that a full
// device or the file-size limit stops part way). Only that one call fails;
// later calls succeed again. Replaces any fault armed before.
void InjectFault(Call call, int nth, NTSTATUS status = STATUS_UNSUCCESSFUL);

// InjectFileError is InjectFault(call, nth), but a file call made to fail
// fails with `error` (ENOSPC, EFBIG) rather than EIO.
void InjectFileError(Call call, int nth, int error);

// FailEvery makes every call of `call` fail as InjectFault's does, beside
// the one fault armed, until ClearFaults: kFileCreate stands for a folder
// that takes no new file, which sends every replacement to the in-place
// write.
void FailEvery(Call call);

// InjectExit makes the process end at once, as a crash would, at the `nth`
// call of `call` from now on, before that call is made: _exit with
// kInjectedExitStatus, no destructor and no flush of any stream. Replaces any
// fault armed before.
void InjectExit(Call call, int nth);
inline constexpr int kInjectedExitStatus = 86;

// InjectAction runs `action` at the `nth` call of `call` from now on, just
// before that call is made, and lets the call go on: for a test that changes
// the world at one exact step (another process renaming a file, say).
// Replaces any fault armed before.
void InjectAction(Call call, int nth, std::function<void()> action);

// ClearFaults disarms the fault and sets every call count back to zero.
void ClearFaults();

// CallCount returns how many calls of `call` were made since ClearFaults,
// the failed one included.
int CallCount(Call call);

// FaultFired reports whether the armed fault has been hit.
bool FaultFired();

// ScopedFault arms a fault for the length of a scope and clears all faults
// and counts when it goes.
class ScopedFault {
 public:
  ScopedFault(Call call, int nth, NTSTATUS status = STATUS_UNSUCCESSFUL) {
    ClearFaults();
    InjectFault(call, nth, status);
  }
  ~ScopedFault() { ClearFaults(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// WatchFreedMemory makes every block of the platform's memory (HeapAlloc,
// AllocateBytes) that is allocated from now on, and then freed without its
// wipe, be searched for `secret` as it is freed; UnwipedFreesHolding counts
// the blocks that held it since. An empty `secret` ends the watch. It shows
// whether a call leaves a file's plaintext behind in memory that the process
// may hand out again.
void WatchFreedMemory(std::span<const std::uint8_t> secret);
int UnwipedFreesHolding();

namespace internal {
// Counts a call of `call`; returns true when it is the one that must fail.
bool ShouldFail(Call call, NTSTATUS* status);
// The errno that a file call ShouldFail made fail is to fail with.
int InjectedFileError();
// What the watch of freed memory is told of each block.
void NoteAllocated(const void* block, std::size_t size);
void NoteFreed(const void* block, bool wiped);
}  // namespace internal

}  // namespace mirdcng::platform

#endif  // MIRDCNG_PLATFORM_TESTING_FAULT_INJECTION_H_
