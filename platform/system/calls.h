// The seam between the platform layer and the system: every call that a test
// may make fail goes through one of these functions, and nothing else in the
// platform layer reaches those calls directly.
//
// Two definitions exist, and a program links exactly one: system/calls.cc
// forwards each call to the system unchanged and is what the shipped library
// links; testing/calls_with_faults.cc consults the faults a test armed
// (testing/fault_injection.h) before forwarding, and is linked only into the
// test builds. Every other file of the layer is compiled once, for both.
//
// Each function behaves as the call it forwards to (same result, errno on
// failure) unless the line before it says otherwise. POSIX stand-in only: on
// Windows the real CNG and heap are used and none of this exists.
#ifndef MIRDCNG_PLATFORM_SYSTEM_CALLS_H_
#define MIRDCNG_PLATFORM_SYSTEM_CALLS_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/cng/cng.h"
#include "platform/memory/blocks.h"

// The stand-in's cipher (cng/cng_openssl.cc): CNG's entry points of the same
// name without the prefix, which the seam defines as BCrypt* over these.
namespace mirdcng::platform::standin {

NTSTATUS OpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR alg_id,
                               LPCWSTR implementation, ULONG flags);
NTSTATUS GetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output,
                     ULONG output_len, ULONG* result, ULONG flags);
NTSTATUS GenerateSymmetricKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key,
                              PUCHAR key_object, ULONG key_object_len, PUCHAR secret,
                              ULONG secret_len, ULONG flags);
NTSTATUS GenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG buffer_len,
                   ULONG flags);
NTSTATUS Encrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG input_len, PVOID padding_info,
                 PUCHAR iv, ULONG iv_len, PUCHAR output, ULONG output_len, ULONG* result,
                 ULONG flags);
NTSTATUS Decrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG input_len, PVOID padding_info,
                 PUCHAR iv, ULONG iv_len, PUCHAR output, ULONG output_len, ULONG* result,
                 ULONG flags);

}  // namespace mirdcng::platform::standin

namespace mirdcng::platform::internal {

// Memory (memory/blocks.h): a whole-file buffer (AllocateBytes), a block of
// the process heap (HeapAlloc), and the release of either.
[[nodiscard]] void* AllocateFileBlock(std::size_t bytes);
[[nodiscard]] void* AllocateHeapBlock(std::size_t bytes);
void FreeBlock(void* block, blocks::Wipe wipe);

// Files: openat for reading or writing an existing file (readable_file.h).
int OpenAt(int folder, const char* path, int flags, unsigned mode);

// read, pread and write of a file the platform opened, and its close. A
// write made to fail by a test stops part way, as a full device or the
// file-size limit stops it: the first half reaches the file. A close made to
// fail still releases the descriptor.
long Read(int descriptor, void* buffer, std::size_t size);
long ReadAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset);
// preadv into two buffers, `first` and then `second`: one read of both.
long ReadAtTwo(int descriptor, void* first, std::size_t first_size, void* second,
               std::size_t second_size, std::int64_t offset);
long Write(int descriptor, const void* buffer, std::size_t size);
int Close(int descriptor);

// fstatat, as a replacement's first look at its destination.
int StatDestination(int folder, const char* path, struct stat* info, int flags);

// openat that creates a replacement's temporary. Made to fail by a test, it
// fails with EACCES: a folder that takes no new file.
int CreateAt(int folder, const char* name, int flags, unsigned mode);

// fsync of a written file, and of a folder after a rename in it.
int SyncFile(int descriptor);
int SyncFolderHandle(int descriptor);
// syncfs of the file system that holds the file open as `descriptor`: the
// barrier of many temporaries at once, which only the command's batch
// raises (platform/command/replacement_steps.h). Its plain side is the
// command's platform's (command/calls_posix.cc), so that the library carries
// none. Made to fail as the file's sync is.
int SyncFileSystem(int descriptor);

// renameat within one folder.
int RenameAt(int folder, const char* from, const char* to);

}  // namespace mirdcng::platform::internal

#endif  // MIRDCNG_PLATFORM_SYSTEM_CALLS_H_
