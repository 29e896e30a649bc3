// A FUSE file system that serves one disk image, `disk`, and records every
// write and every flush that reaches it, in the order they arrive, so that
// the states a power cut could leave can be built again from the log
// (block_log.h). A loop device over `disk` in direct-I/O mode sends each
// write of the file system on it here, and each cache flush as an fsync.
// Writing a line to `marks` puts that line into the log where it arrives, so
// that a test can say what happened between two records.
//
//   recorder IMAGE LOG MOUNTPOINT
//
// It serves from one thread, so the log holds the order it answered in; it
// says "ready" on standard output once mounted, and ends when unmounted.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/crash/block_log.h"

namespace {

using mirdcng::crash::LogWriter;
using mirdcng::crash::Record;

struct Served {
  int image = -1;
  off_t size = 0;
  LogWriter* log = nullptr;
};

Served& Self() { return *static_cast<Served*>(fuse_get_context()->private_data); }

bool IsDisk(const char* path) { return std::strcmp(path, "/disk") == 0; }
bool IsMarks(const char* path) { return std::strcmp(path, "/marks") == 0; }

int GetAttr(const char* path, struct stat* info, fuse_file_info* /*file*/) {
  *info = {};
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
  } else if (IsDisk(path) || IsMarks(path)) {
    info->st_mode = S_IFREG | 0600;
    info->st_nlink = 1;
    info->st_size = IsDisk(path) ? Self().size : 0;
  } else {
    return -ENOENT;
  }
  return 0;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  if (std::strcmp(path, "/") != 0) {
    return -ENOENT;
  }
  for (const char* name : {".", "..", "disk", "marks"}) {
    fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (!IsDisk(path) && !IsMarks(path)) {
    return -ENOENT;
  }
  // No page cache between the loop device and this process: every write
  // arrives as it is made, and a flush finds nothing left to write back.
  file->direct_io = 1;
  file->keep_cache = 0;
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset,
         fuse_file_info* /*file*/) {
  if (!IsDisk(path)) {
    return 0;
  }
  const ssize_t got = pread(Self().image, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int Write(const char* path, const char* data, size_t size, off_t offset,
          fuse_file_info* /*file*/) {
  Served& self = Self();
  if (IsMarks(path)) {
    self.log->Append({Record::Kind::kMark, 0, size}, data);
    return static_cast<int>(size);
  }
  if (offset < 0 || offset + static_cast<off_t>(size) > self.size) {
    return -ENOSPC;
  }
  if (pwrite(self.image, data, size, offset) != static_cast<ssize_t>(size)) {
    return -EIO;
  }
  self.log->Append({Record::Kind::kWrite, static_cast<std::uint64_t>(offset), size},
                   data);
  return static_cast<int>(size);
}

int Sync(const char* path, int /*data_only*/, fuse_file_info* /*file*/) {
  if (IsDisk(path)) {
    Self().log->Append({Record::Kind::kFlush, 0, 0}, nullptr);
  }
  return 0;
}

// The loop device turns discards and zeroed ranges into these.
int Allocate(const char* path, int mode, off_t offset, off_t length,
             fuse_file_info* /*file*/) {
  Served& self = Self();
  if (!IsDisk(path) || offset < 0 || offset + length > self.size) {
    return -EOPNOTSUPP;
  }
  if ((mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) == 0) {
    return 0;  // the image is as large as it will be
  }
  if (fallocate(self.image, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) !=
      0) {
    return -errno;
  }
  self.log->Append({Record::Kind::kZero, static_cast<std::uint64_t>(offset),
                    static_cast<std::uint64_t>(length)},
                   nullptr);
  return 0;
}

int Truncate(const char* path, off_t /*size*/, fuse_file_info* /*file*/) {
  return IsMarks(path) ? 0 : -EPERM;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGE LOG MOUNTPOINT\n", argv[0]);
    return 2;
  }
  Served served;
  served.image = open(argv[1], O_RDWR | O_CLOEXEC);
  struct stat info {};
  if (served.image < 0 || fstat(served.image, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  served.size = info.st_size;
  LogWriter log(argv[2]);
  if (!log) {
    std::perror(argv[2]);
    return 1;
  }
  served.log = &log;

  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadFolder;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.fsync = Sync;
  operations.fallocate = Allocate;
  operations.truncate = Truncate;

  char* arguments[] = {argv[0], nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, arguments);
  fuse* session = fuse_new(&args, &operations, sizeof operations, &served);
  if (session == nullptr || fuse_mount(session, argv[3]) != 0) {
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int ended = fuse_loop(session);  // one thread: records in arrival order
  fuse_unmount(session);
  fuse_destroy(session);
  return ended == 0 && log.Close() ? 0 : 1;
}
