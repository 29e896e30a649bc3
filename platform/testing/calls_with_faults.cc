// The testing side of the seam (system/calls.h): each call first counts
// itself and fails, ends the process or runs the test's action when a test
// armed a fault on it (fault_injection.h), and otherwise goes to the system.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "platform/system/calls.h"
#include "platform/testing/fault_injection.h"

namespace mirdcng::platform::internal {
namespace {

// Injected reports whether the test armed a fault on this call of `call`;
// errno is then the file error the test chose (EIO unless told).
bool Injected(Call call) {
  NTSTATUS ignored = STATUS_SUCCESS;
  if (!ShouldFail(call, &ignored)) {
    return false;
  }
  errno = InjectedFileError();
  return true;
}

// Tests watch what the library leaves in the memory it frees.
void* Noted(void* block, std::size_t bytes) {
  NoteAllocated(block, bytes);
  return block;
}

}  // namespace

long Read(int descriptor, void* buffer, std::size_t size) {
  return Injected(Call::kFileRead) ? -1 : read(descriptor, buffer, size);
}

long ReadAt(int descriptor, void* buffer, std::size_t size, std::int64_t offset) {
  return Injected(Call::kFileRead) ? -1 : pread(descriptor, buffer, size, offset);
}

long ReadAtTwo(int descriptor, void* first, std::size_t first_size, void* second,
               std::size_t second_size, std::int64_t offset) {
  const iovec parts[2] = {{first, first_size}, {second, second_size}};
  return Injected(Call::kFileRead) ? -1 : preadv(descriptor, parts, 2, offset);
}

// A write made to fail stops part way, as a full device or the file-size
// limit stops it: the first half reaches the file, and moves its offset.
long Write(int descriptor, const void* buffer, std::size_t size) {
  if (Injected(Call::kFileWrite)) {
    const int error = errno;
    std::ignore = write(descriptor, buffer, size / 2);
    errno = error;
    return -1;
  }
  return write(descriptor, buffer, size);
}

// The descriptor is released even when the close is made to fail.
int Close(int descriptor) {
  const bool injected = Injected(Call::kFileClose);
  const int error = errno;
  const int closed = close(descriptor);
  if (injected) {
    errno = error;
    return -1;
  }
  return closed;
}

void* AllocateFileBlock(std::size_t bytes) {
  NTSTATUS ignored = STATUS_SUCCESS;
  return ShouldFail(Call::kAllocateBytes, &ignored)
             ? nullptr
             : Noted(blocks::Allocate(bytes), bytes);
}

void* AllocateHeapBlock(std::size_t bytes) {
  NTSTATUS ignored = STATUS_SUCCESS;
  return ShouldFail(Call::kHeapAlloc, &ignored) ? nullptr
                                                : Noted(blocks::Allocate(bytes), bytes);
}

void FreeBlock(void* block, blocks::Wipe wipe) {
  NoteFreed(block, wipe == blocks::Wipe::kYes);
  blocks::Free(block, wipe);
}

int OpenAt(int folder, const char* path, int flags, unsigned mode) {
  return Injected(Call::kFileOpen) ? -1 : openat(folder, path, flags, mode);
}

int StatDestination(int folder, const char* path, struct stat* info, int flags) {
  return Injected(Call::kFileStat) ? -1 : fstatat(folder, path, info, flags);
}

int CreateAt(int folder, const char* name, int flags, unsigned mode) {
  if (Injected(Call::kFileCreate)) {
    errno = EACCES;
    return -1;
  }
  return openat(folder, name, flags, mode);
}

int SyncFile(int descriptor) {
  return Injected(Call::kFileSync) ? -1 : fsync(descriptor);
}

int SyncFileSystem(int descriptor) {
  return Injected(Call::kFileSync) ? -1 : syncfs(descriptor);
}

int SyncFolderHandle(int descriptor) {
  return Injected(Call::kFolderSync) ? -1 : fsync(descriptor);
}

int RenameAt(int folder, const char* from, const char* to) {
  return Injected(Call::kFileRename) ? -1 : renameat(folder, from, folder, to);
}

}  // namespace mirdcng::platform::internal

namespace {

// A CNG call made to fail returns the status the test chose.
template <class Forward>
NTSTATUS Admitted(mirdcng::platform::Call call, Forward forward) {
  NTSTATUS status = STATUS_SUCCESS;
  return mirdcng::platform::internal::ShouldFail(call, &status) ? status : forward();
}

using mirdcng::platform::Call;
namespace standin = mirdcng::platform::standin;

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR alg_id,
                                     LPCWSTR implementation, ULONG flags) {
  return Admitted(Call::kOpenAlgorithmProvider, [&] {
    return standin::OpenAlgorithmProvider(algorithm, alg_id, implementation, flags);
  });
}

NTSTATUS BCryptGetProperty(BCRYPT_HANDLE object, LPCWSTR property, PUCHAR output,
                           ULONG output_len, ULONG* result, ULONG flags) {
  return Admitted(Call::kGetProperty, [&] {
    return standin::GetProperty(object, property, output, output_len, result, flags);
  });
}

NTSTATUS BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE* key,
                                    PUCHAR key_object, ULONG key_object_len,
                                    PUCHAR secret, ULONG secret_len, ULONG flags) {
  return Admitted(Call::kGenerateSymmetricKey, [&] {
    return standin::GenerateSymmetricKey(algorithm, key, key_object, key_object_len,
                                         secret, secret_len, flags);
  });
}

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG buffer_len,
                         ULONG flags) {
  return Admitted(Call::kGenRandom, [&] {
    return standin::GenRandom(algorithm, buffer, buffer_len, flags);
  });
}

NTSTATUS BCryptEncrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG input_len,
                       PVOID padding_info, PUCHAR iv, ULONG iv_len, PUCHAR output,
                       ULONG output_len, ULONG* result, ULONG flags) {
  return Admitted(Call::kEncrypt, [&] {
    return standin::Encrypt(key, input, input_len, padding_info, iv, iv_len, output,
                            output_len, result, flags);
  });
}

NTSTATUS BCryptDecrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG input_len,
                       PVOID padding_info, PUCHAR iv, ULONG iv_len, PUCHAR output,
                       ULONG output_len, ULONG* result, ULONG flags) {
  return Admitted(Call::kDecrypt, [&] {
    return standin::Decrypt(key, input, input_len, padding_info, iv, iv_len, output,
                            output_len, result, flags);
  });
}
