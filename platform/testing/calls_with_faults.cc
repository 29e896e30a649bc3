// The testing side of the seam (system/calls.h): each call first counts
// itself and fails, ends the process or runs the test's action when a test
// armed a fault on it (fault_injection.h), and otherwise goes to the system.
// The file streams handed out are custom streams over the real ones, so that
// each read, write and close that reaches the file passes a fault point too.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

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

// Custom streams have no descriptor of their own; the calls that need one ask
// the real stream behind them.
struct Observed {
  std::mutex mutex;
  std::unordered_map<std::FILE*, std::FILE*> real_of;
};

Observed& Streams() {
  static Observed streams;
  return streams;
}

constexpr std::size_t kBlock = std::size_t{64} << 10;

// What a custom stream's functions are handed.
struct Cookie {
  std::FILE* real = nullptr;
  std::FILE* custom = nullptr;
};

ssize_t ReadReal(void* cookie, char* buffer, size_t size) {
  if (Injected(Call::kFileRead)) {
    return -1;
  }
  std::FILE* real = static_cast<Cookie*>(cookie)->real;
  const size_t got = std::fread(buffer, 1, size, real);
  return got == 0 && std::ferror(real) != 0 ? -1 : static_cast<ssize_t>(got);
}

// Returns 0 on error: a custom stream's write must not return less. A write
// made to fail stops part way, as a full device or the file-size limit stops
// it: the first half reaches the file, and moves its offset.
ssize_t WriteReal(void* cookie, const char* buffer, size_t size) {
  if (Injected(Call::kFileWrite)) {
    const int error = errno;
    std::FILE* real = static_cast<Cookie*>(cookie)->real;
    static_cast<void>(std::fwrite(buffer, 1, size / 2, real));
    errno = error;
    return 0;
  }
  return static_cast<ssize_t>(
      std::fwrite(buffer, 1, size, static_cast<Cookie*>(cookie)->real));
}

int SeekReal(void* cookie, off64_t* offset, int whence) {
  std::FILE* real = static_cast<Cookie*>(cookie)->real;
  if (fseeko(real, *offset, whence) != 0) {
    return -1;
  }
  *offset = ftello(real);
  return 0;
}

// The file is released even when the close is made to fail.
int CloseReal(void* cookie) {
  const std::unique_ptr<Cookie> owned(static_cast<Cookie*>(cookie));
  {
    Observed& streams = Streams();
    std::lock_guard lock(streams.mutex);
    streams.real_of.erase(owned->custom);
  }
  const bool injected = Injected(Call::kFileClose);
  const int closed = std::fclose(owned->real);
  return injected ? EOF : closed;
}

}  // namespace

// Should the custom stream not be made, the real stream serves unobserved.
File UnbufferedStream(File real, const char* mode) {
  std::setvbuf(real.get(), nullptr, _IONBF, 0);
  auto cookie = std::make_unique<Cookie>();
  cookie->real = real.get();
  std::FILE* custom =
      fopencookie(cookie.get(), mode, {ReadReal, WriteReal, SeekReal, CloseReal});
  if (custom == nullptr) {
    return real;
  }
  cookie->custom = custom;
  {
    Observed& streams = Streams();
    std::lock_guard lock(streams.mutex);
    streams.real_of[custom] = real.release();
  }
  static_cast<void>(cookie.release());  // CloseReal owns it now
  // Unlike the library's own streams, a custom stream keeps a buffer: made
  // unbuffered, it would be asked for its bytes one at a time, each passing a
  // fault point. With one, it passes the file's bytes in blocks, as the
  // system does.
  std::setvbuf(custom, nullptr, _IOFBF, kBlock);
  return File(custom);
}

std::FILE* RealStream(std::FILE* file) {
  Observed& streams = Streams();
  std::lock_guard lock(streams.mutex);
  const auto found = streams.real_of.find(file);
  return found != streams.real_of.end() ? found->second : file;
}

long ReadAt(std::FILE* file, void* buffer, std::size_t size, std::int64_t offset) {
  if (Injected(Call::kFileRead)) {
    return -1;
  }
  return pread(fileno(RealStream(file)), buffer, size, offset);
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
