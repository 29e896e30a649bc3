// The shipped side of the seam (calls.h): each call goes to the system as it
// is.
#include "platform/system/calls.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace mirdcng::platform::internal {

// Both kinds of block come from blocks::Allocate, so FreeBlock can release either one with
// blocks::Free, wiping it as `wipe` says.
void* AllocateFileBlock(std::size_t bytes) { return blocks::Allocate(bytes); }
void* AllocateHeapBlock(std::size_t bytes) { return blocks::Allocate(bytes); }
void FreeBlock(void* block, blocks::Wipe wipe) { blocks::Free(block, wipe); }

// openat uses `mode` only when `flags` create the file.
int OpenAt(int folder, const char* path, int flags, unsigned mode) {
  return openat(folder, path, flags, mode);
}

int StatDestination(int folder, const char* path, struct stat* info, int flags) {
  return fstatat(folder, path, info, flags);
}

// This is the same call as OpenAt, kept as its own function so that a test can make only a
// temporary's creation fail.
int CreateAt(int folder, const char* name, int flags, unsigned mode) {
  return openat(folder, name, flags, mode);
}

int SyncFile(int descriptor) { return fsync(descriptor); }
// Both are fsync, kept as two functions so that a file's sync and a folder's sync can be made to
// fail one without the other.
int SyncFolderHandle(int descriptor) { return fsync(descriptor); }

// Both names are looked up in the same folder, so this never moves a file from one folder to
// another.
int RenameAt(int folder, const char* from, const char* to) {
  return renameat(folder, from, folder, to);
}

long Read(int descriptor, void* buffer, std::size_t size) {
  return read(descriptor, buffer, size);
}

// pread reads at `offset` and leaves the descriptor's position where it was, so sequential Read
// calls are not disturbed.
long ReadAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset) {
  return pread(descriptor, buffer, size, offset);
}

long ReadAtTwo(int descriptor, void* first, std::size_t first_size, void* second,
               std::size_t second_size, std::int64_t offset) {
  // preadv fills `first` completely before any byte goes into `second`; a short read may fill only
  // part of `first`.
  const iovec parts[2] = {{first, first_size}, {second, second_size}};
  return preadv(descriptor, parts, 2, offset);
}

// write may take fewer than `size` bytes, and WritableFile::Write loops for the rest.
long Write(int descriptor, const void* buffer, std::size_t size) {
  return write(descriptor, buffer, size);
}

int Close(int descriptor) { return close(descriptor); }

}  // namespace mirdcng::platform::internal

// The stand-in's CNG entry points are its cipher's functions.
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR alg_id,
                                     LPCWSTR implementation, ULONG flags) {
  return mirdcng::platform::standin::OpenAlgorithmProvider(algorithm, alg_id,
                                                           implementation, flags);
}

NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output,
                           ULONG output_len, ULONG* result, ULONG flags) {
  return mirdcng::platform::standin::GetProperty(object, property, output, output_len,
                                                 result, flags);
}

NTSTATUS BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key,
                                    PUCHAR key_object, ULONG key_object_len,
                                    PUCHAR secret, ULONG secret_len, ULONG flags) {
  return mirdcng::platform::standin::GenerateSymmetricKey(
      algorithm, key, key_object, key_object_len, secret, secret_len, flags);
}

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG buffer_len,
                         ULONG flags) {
  return mirdcng::platform::standin::GenRandom(algorithm, buffer, buffer_len, flags);
}

NTSTATUS BCryptEncrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG input_len,
                       PVOID padding_info, PUCHAR iv, ULONG iv_len, PUCHAR output,
                       ULONG output_len, ULONG* result, ULONG flags) {
  return mirdcng::platform::standin::Encrypt(key, input, input_len, padding_info, iv,
                                             iv_len, output, output_len, result, flags);
}

NTSTATUS BCryptDecrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG input_len,
                       PVOID padding_info, PUCHAR iv, ULONG iv_len, PUCHAR output,
                       ULONG output_len, ULONG* result, ULONG flags) {
  return mirdcng::platform::standin::Decrypt(key, input, input_len, padding_info, iv,
                                             iv_len, output, output_len, result, flags);
}
