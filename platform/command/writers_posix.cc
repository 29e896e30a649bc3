#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>

#include "platform/command/writers.h"

namespace mirdcng::platform {
namespace {

// UnaskedOn is what the file system of `descriptor` keeps from a lease's
// answer: writers it cannot see.
Unasked UnaskedOn(int descriptor) {
  struct statfs system {};
  if (fstatfs(descriptor, &system) != 0) {
    return Unasked::kNone;  // the lease's answer stands
  }
  switch (static_cast<unsigned long>(system.f_type)) {
    case OVERLAYFS_SUPER_MAGIC:
      return Unasked::kLayered;
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case CEPH_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
      return Unasked::kRemote;
    default:
      return Unasked::kNone;
  }
}

// UnaskedOnVolume is UnaskedOn, asked once for each file system of a run.
Unasked UnaskedOnVolume(const ReadableFile& file, WriterCheck* check) {
  const std::uint64_t volume = file.identity() ? file.identity()->volume : 0;
  if (check != nullptr && volume != 0) {
    if (const std::optional<Unasked> known = check->VolumeKnown(volume)) {
      return *known;
    }
  }
  const Unasked kind = UnaskedOn(static_cast<int>(file.handle()));
  if (check != nullptr && volume != 0) {
    check->RememberVolume(volume, kind);
  }
  return kind;
}

// Ask asks the question of `file`, open for reading alone.
void Ask(ReadableFile& file, WriterCheck* check) {
  const auto descriptor = static_cast<int>(file.handle());
  Unasked why = Unasked::kNone;
  if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
    static_cast<void>(fcntl(descriptor, F_SETLEASE, F_UNLCK));
    why = UnaskedOnVolume(file, check);
  } else if (errno == EAGAIN) {
    file = ReadableFile::Refused({Cause::kSourceHeldForWriting, 0});  // closed unread
    return;
  } else {
    why = errno == EACCES ? Unasked::kAnotherOwner : Unasked::kNoLeases;
  }
  if (why == Unasked::kNone) {
    file.MarkWritersKnown();
  } else if (check != nullptr && check->refuses()) {
    file = ReadableFile::Refused({Cause::kSourceWritersUnasked, static_cast<int>(why)});
  } else if (check != nullptr) {
    check->Met(why);
  }
}

}  // namespace

void AskWriters(ReadableFile& file, WriterCheck* check) {
  if (!file || !file.AtPlaces()) {
    return;  // no regular file: a pipe's bytes are read once, as they come
  }
  const int flags = fcntl(static_cast<int>(file.handle()), F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
    Ask(file, check);
  }
}

// The opens below are for reading alone: the question needs no look at how.
ReadableFile OpenDenyingWriters(const char* path, WriterCheck* check) {
  ReadableFile file = OpenForReading(path);
  if (file) {
    Ask(file, check);
  }
  return file;
}

ReadableFile OpenDenyingWritersAt(const Folder& folder, const std::string& name,
                                  WriterCheck* check, bool looked) {
  ReadableFile file = OpenForReadingAt(folder, name, looked);
  if (file) {
    Ask(file, check);
  }
  return file;
}

}  // namespace mirdcng::platform
