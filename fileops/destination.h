// Writing a file export's destination whole: the one place that owns the
// policy over the platform's replacement (platform/files/replacement.h, which
// only does the system's steps and reports what the system refused): a
// temporary renamed over the destination; which of the system's refusals
// lead to writing the destination in place instead; and the restore of a
// source written over in place. What callers see of it is
// stated once, in include/mirdcng/mirdcng.h ("Writing a destination"), and
// tabled in the README.
#ifndef MIRDCNG_FILEOPS_DESTINATION_H_
#define MIRDCNG_FILEOPS_DESTINATION_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "engine/outcome.h"
#include "platform/files/replacement.h"
#include "platform/files/share_open.h"

namespace mirdcng {

// Original is what the fallback needs to put an export's source back, should
// its destination be that source and the in-place write fail: which file the
// source is, and how to have its bytes again. The operations transform their
// one block in place, so the source's bytes no longer exist as such while the
// destination is written: `restore` rebuilds them (by undoing the transform
// in the same block) and returns them as a header and a body, either of
// which may be empty; it is called at most once, after the pieces are no
// longer needed. No `restore`: nothing can be put back.
struct Original {
  std::optional<platform::FileIdentity> identity;
  std::function<std::array<std::span<const std::uint8_t>, 2>()> restore;
};

// WriteDestination makes `pieces`, one after the other, the whole content of
// the file at `path` (a symbolic link: of the file it leads to). Returns
// kDone; kDestinationNotRegular, with nothing written, when `path` leads to
// something that is not a regular file; kDestinationChanged, with nothing
// written, when the name led to another file by the time of the rename; or
// kDestinationUnwritable with the system's error, the destination then being
// as it was (but for a failed fallback, above).
[[nodiscard]] Outcome WriteDestination(
    const std::string& path, std::initializer_list<std::span<const std::uint8_t>> pieces,
    const Original& original);

// BeginReplacement begins the replacement of a destination that is not named
// by a path alone (platform::Replacement::BeginAt, below folders that must be
// made first); it is called only once the content exists.
using BeginReplacement = std::function<platform::Replacement()>;

// WriteDestination is the same, its replacement begun by `begin`.
[[nodiscard]] Outcome WriteDestination(
    const BeginReplacement& begin,
    std::initializer_list<std::span<const std::uint8_t>> pieces,
    const Original& original);

// CopyToDestination makes what is left to read of the open stream `from` the
// whole content of the destination that `begin` begins, passed through in
// pieces, with WriteDestination's guarantees: nothing of it is written when
// `from` cannot be read to its end (kSourceReadFailed), unless it must be
// written in place, which then starts again from the stream's start.
[[nodiscard]] Outcome CopyToDestination(const BeginReplacement& begin, std::FILE* from);

// RenameRefusalAllowsInPlace says whether a rename refused with `error`
// leaves the destination itself to be written in place: one in use (a mount
// point of its own, or on Windows one that another process holds open:
// EBUSY), on another file system (EXDEV), or in a sticky folder that lets
// this process write the file but not replace it (EPERM).
[[nodiscard]] bool RenameRefusalAllowsInPlace(int error);

// WriteStream writes `content` to the open stream `out` (standard output, for
// the command) and flushes it. Returns kDone, or kDestinationUnwritable with
// the system's error; what was written before a failure stays written.
[[nodiscard]] Outcome WriteStream(std::FILE* out, std::span<const std::uint8_t> content);

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_DESTINATION_H_
