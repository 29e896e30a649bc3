// mirdcng_load_path: a host's load path, for bench/run.sh to time as a whole
// process against its peer. A host of the framework opens every file it loads
// with create_cng77_pipe and reads the pipe to its end; without this library
// it would fopen and fread the plain file. Both ways go through the shared
// libraries as a host links them, one file after another, in one process.
//
// Usage: mirdcng_load_path make|pipe|plain|floor|bound|check FOLDER [FILES]
//   make   writes FILES (default 2000) plain files of 4 KiB of random bytes
//          into FOLDER, and seals each beside it with cng_77x
//   pipe   reads every sealed file through create_cng77_pipe to its end
//   plain  reads every plain file through fopen and fread to its end
//   floor  what any such call owes before its cipher: the host's fopen of
//          each sealed file, and a second open and read of it by name
//          (open, fstat, read, close), no cipher and no pipe
//   bound  the floor with what the library's checks and cipher owe on top of
//          it, and nothing else: the look at the name before opening, the
//          state asked again once read, and one AES-128-CBC decryption of
//          the ciphertext under a context keyed for the file (the cipher
//          fetched once per process), straight from libcrypto; no pipe, no
//          tag, no copy. The least any implementation of the load can cost.
//   check  does both and compares: each pipe gives its plain file's bytes
// Every file must give exactly its 4 KiB, so that a run that read less (or a
// pipe served raw) fails instead of passing for a fast one. Exits 0, or 1 with
// the first file that failed on standard error, or 2 on a usage error.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mirdcng/mirdcng.h"
#include "mirdutils/mirdutils.h"

namespace {

constexpr std::size_t kFileBytes = 4096;
// What a host reads at a time; larger than a file, so one read can take it.
constexpr std::size_t kReadBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct PipeCloser {
  void operator()(zulpipe* pipe) const { zulclose(pipe); }
};
using Pipe = std::unique_ptr<zulpipe, PipeCloser>;

using Content = std::vector<unsigned char>;

// The names keep the "EBS" suffix, which the naming rule leaves alone.
std::string PlainPath(const std::string& folder, int index) {
  return folder + "/plain_" + std::to_string(index) + ".EBS";
}
std::string SealedPath(const std::string& folder, int index) {
  return folder + "/sealed_" + std::to_string(index) + ".EBS";
}

// MakeFile writes a plain file whose first byte is not the container marker,
// which would make it refused as already sealed, and seals it.
bool MakeFile(const std::string& folder, int index, std::mt19937& random) {
  Content content(kFileBytes);
  for (unsigned char& byte : content) {
    byte = static_cast<unsigned char>(random());
  }
  content[0] = 'P';
  const std::string plain = PlainPath(folder, index);
  File out(std::fopen(plain.c_str(), "wb"));
  if (!out ||
      std::fwrite(content.data(), 1, content.size(), out.get()) != content.size() ||
      std::fclose(out.release()) != 0) {
    return false;
  }
  int err = 0;
  return cng_77x(plain.c_str(), SealedPath(folder, index).c_str(), nullptr, err);
}

// ReadPipe reads a sealed file as a host does; nothing when it cannot be
// opened as a pipe or a read fails.
std::optional<Content> ReadPipe(const std::string& path) {
  File stream(std::fopen(path.c_str(), "rb"));
  if (!stream) {
    return std::nullopt;
  }
  int err = 0;
  // The stream stays ours (flag false): it is closed after the pipe.
  Pipe pipe(create_cng77_pipe(stream.get(), path.c_str(), false, err));
  if (!pipe) {
    return std::nullopt;
  }
  Content content;
  unsigned char chunk[kReadBytes];
  long long got = 0;
  while ((got = zulread(pipe.get(), chunk, sizeof chunk)) > 0) {
    content.insert(content.end(), chunk, chunk + got);
  }
  if (got < 0) {
    return std::nullopt;
  }
  return content;
}

// ReadPlain reads a plain file as a host without this library would.
std::optional<Content> ReadPlain(const std::string& path) {
  File stream(std::fopen(path.c_str(), "rb"));
  if (!stream) {
    return std::nullopt;
  }
  Content content;
  unsigned char chunk[kReadBytes];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) {
    content.insert(content.end(), chunk, chunk + got);
  }
  if (std::ferror(stream.get()) != 0) {
    return std::nullopt;
  }
  return content;
}

// ReadTwice opens the sealed file as a host does, then reads it whole by its
// name through a second descriptor, as the library must: the floor of the
// load path. Its bytes are the container's, so it is whole at the sealed size.
bool ReadTwice(const std::string& path) {
  File stream(std::fopen(path.c_str(), "rb"));
  if (!stream) {
    return false;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0) {
    return false;
  }
  Content content(static_cast<std::size_t>(info.st_size));
  const ssize_t got = read(descriptor, content.data(), content.size());
  close(descriptor);
  return got == info.st_size && info.st_size > static_cast<off_t>(kFileBytes);
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Bound does the floor's work and the library's owed checks and cipher on
// the sealed file `path`; false when any of it fails.
bool Bound(const std::string& path, const EVP_CIPHER* cipher) {
  File stream(std::fopen(path.c_str(), "rb"));
  struct stat looked {};
  if (!stream || stat(path.c_str(), &looked) != 0 || !S_ISREG(looked.st_mode)) {
    return false;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat opened {};
  if (descriptor < 0 || fstat(descriptor, &opened) != 0) {
    return false;
  }
  Content content(static_cast<std::size_t>(opened.st_size));
  const ssize_t got = read(descriptor, content.data(), content.size());
  struct stat after {};
  const bool unchanged = fstat(descriptor, &after) == 0 &&
                         after.st_size == opened.st_size &&
                         after.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
                         after.st_mtim.tv_nsec == opened.st_mtim.tv_nsec &&
                         after.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
  close(descriptor);
  constexpr std::size_t kHeader = 18;
  if (!unchanged || got != opened.st_size || content.size() <= kHeader) {
    return false;
  }
  static constexpr unsigned char kKey[16] = {1};
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  int plain = 0;
  return context &&
         EVP_DecryptInit_ex2(context.get(), cipher, kKey, content.data() + 2, nullptr) ==
             1 &&
         EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
         EVP_DecryptUpdate(context.get(), content.data() + kHeader, &plain,
                           content.data() + kHeader,
                           static_cast<int>(content.size() - kHeader)) == 1 &&
         plain > static_cast<int>(kFileBytes);
}

bool Whole(const std::optional<Content>& content) {
  return content && content->size() == kFileBytes;
}

// LoadOne does `mode` for file `index`; false when it failed.
bool LoadOne(std::string_view mode, const std::string& folder, int index,
             std::mt19937& random) {
  if (mode == "make") {
    return MakeFile(folder, index, random);
  }
  if (mode == "pipe") {
    return Whole(ReadPipe(SealedPath(folder, index)));
  }
  if (mode == "plain") {
    return Whole(ReadPlain(PlainPath(folder, index)));
  }
  if (mode == "floor") {
    return ReadTwice(SealedPath(folder, index));
  }
  if (mode == "bound") {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher != nullptr && Bound(SealedPath(folder, index), cipher);
  }
  const std::optional<Content> piped = ReadPipe(SealedPath(folder, index));
  return Whole(piped) && piped == ReadPlain(PlainPath(folder, index));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc >= 3 ? argv[1] : "";
  const int files = argc == 4 ? std::atoi(argv[3]) : 2000;
  if ((argc != 3 && argc != 4) || files <= 0 ||
      (mode != "make" && mode != "pipe" && mode != "plain" && mode != "floor" &&
       mode != "bound" && mode != "check")) {
    std::fprintf(stderr, "usage: %s make|pipe|plain|floor|bound|check FOLDER [FILES]\n",
                 argv[0]);
    return 2;
  }
  const std::string folder = argv[2];
  std::mt19937 random(26);  // the same files from one run to the next
  for (int i = 0; i < files; ++i) {
    if (!LoadOne(mode, folder, i, random)) {
      std::fprintf(stderr, "mirdcng_load_path: %.*s failed on file %d in '%s'\n",
                   static_cast<int>(mode.size()), mode.data(), i, folder.c_str());
      return 1;
    }
  }
  return 0;
}
