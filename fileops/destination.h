// Writing a file export's destination whole: the one place that owns the
// policy over the platform's replacement (platform/files/replacement.h, which
// only does the system's steps and reports what the system refused): a
// temporary renamed over the destination; which of the system's refusals
// lead to writing the destination in place instead; and the restore of a
// source written over in place. What callers see of it is
// stated once, in include/mirdcng/mirdcng.h ("Writing a destination"), and
// tabled in docs/reliability.md.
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
#include <vector>

#include "engine/chunk_pump.h"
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

// DestinationReport is what a call tells of how its destination was
// written: whether it could not be replaced whole, why (the system's
// refusal: of the temporary, where the folder takes no new file, or of the
// rename), and whether it was written over in place instead, synced to the
// disk; and which extended attributes of the file it replaces its result
// could not be given.
struct DestinationReport {
  bool needed = false;
  int why = 0;
  bool folder = false;  // the temporary was refused, not the rename
  bool written = false;
  std::vector<platform::Uncarried> uncarried;
};

// InPlacePolicy is what a call may do where its destination's folder takes
// no new file: the exports write it over in place (`allowed`); the command
// does so only when asked, and otherwise fails as the system refused
// (kDestinationUnwritable), the destination as it was. A destination that
// cannot be renamed over (a busy file) is written in place either way.
// `report`, when set, is the caller's to read once the call is over.
struct InPlacePolicy {
  bool allowed = true;
  DestinationReport* report = nullptr;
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

// BeginNamed begins the replacement of the destination `path`, telling
// `observer` (which outlives it) of its temporary and in-place write; the
// exports give none. `reading` is as platform::Replacement::Begin has it.
[[nodiscard]] BeginReplacement BeginNamed(
    std::string path, platform::ReplacementObserver* observer = nullptr,
    std::optional<platform::FileIdentity> reading = std::nullopt);

// NoWiderThanSource is `begin`, its destination, when it is a new file, made
// no more readable than the open `source` (platform::Replacement::NoWiderThan),
// so that no result is readable by more than its source; `begin` itself for
// a source that is no regular file (a pipe).
[[nodiscard]] BeginReplacement NoWiderThanSource(BeginReplacement begin,
                                                 const platform::Opened& source);

// WriteDestination is the same, its replacement begun by `begin`, written in
// place only as `in_place` lets it.
[[nodiscard]] Outcome WriteDestination(
    const BeginReplacement& begin,
    std::initializer_list<std::span<const std::uint8_t>> pieces, const Original& original,
    const InPlacePolicy& in_place = {});

// CopyToDestination makes what is left to read of the open source `from` the
// whole content of the destination that `begin` begins, passed through in
// pieces, with WriteDestination's guarantees: nothing of it is written when
// `from` cannot be read to its end (kSourceReadFailed) or changed while it
// was read (kSourceChanged), unless it must be written in place, which then
// starts again from the source's start.
[[nodiscard]] Outcome CopyToDestination(const BeginReplacement& begin,
                                        const platform::Opened& from,
                                        const InPlacePolicy& in_place = {});

// RenameRefusalAllowsInPlace says whether a rename refused with `error`
// leaves the destination itself to be written in place: one in use (a mount
// point of its own, or on Windows one that another process holds open:
// EBUSY), on another file system (EXDEV), or in a sticky folder that lets
// this process write the file but not replace it (EPERM).
[[nodiscard]] bool RenameRefusalAllowsInPlace(int error);

// Target is where a conversion (fileops/conversion.h: EncryptTo, DecryptTo) puts
// its result: the destination that `begin` begins (written in place only as
// `in_place` lets it), or else the caller's `sink` (which must outlive the
// conversion; the mirdcng command's standard output), or else nowhere (the
// result is checked, and dropped).
struct Target {
  BeginReplacement begin;
  ChunkSink* sink = nullptr;
  InPlacePolicy in_place = {};
};

// Deliver makes `bytes` the whole content of `to`, with WriteDestination's
// guarantees for a destination file; a sink is given them in one piece.
[[nodiscard]] Outcome Deliver(std::span<const std::uint8_t> bytes, const Target& to,
                              const Original& original);

// TargetSink takes a streamed result into `to`, piece after piece.
// A destination file is begun at the first piece (so that a refusal before
// it makes nothing) and written into its temporary; Commit then renames the
// temporary over it. Until then, and when anything fails, the destination
// is as it was and the temporary goes with this object. When the
// destination must be written in place instead (fileops/destination.cc:
// its folder takes no new file, or the rename is refused in a way that
// allows it) and the target's policy lets it, Put or Commit fails and
// WantsWhole() says so (where the policy does not, they fail as the system
// refused, and nothing wants a whole result): the result must
// then be made whole and written by WriteDestination, from the source read
// again from where it stood, still unchanged. A source that cannot be read
// again (standard input, a pipe) then fails as kDestinationUnwritable, with
// the destination as it was. A sink is given the pieces as they come: a
// failure part way leaves it what it was given before.
class TargetSink final : public ChunkSink {
 public:
  explicit TargetSink(const Target& to) : to_(to) {}
  Outcome Put(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] Outcome Commit();
  bool WantsWhole() const { return wants_whole_; }
  // Abandon lets go of the destination and removes the temporary.
  void Abandon() { replacement_ = platform::Replacement(); }

 private:
  Outcome Begin();

  const Target& to_;
  platform::Replacement replacement_;
  bool begun_ = false;
  bool wants_whole_ = false;
};

// ReadAgain sets the source `file` back to `start` (where its reading
// began), for a result that must be made whole after all; false when it
// cannot be (a pipe, standard input).
[[nodiscard]] bool ReadAgain(std::FILE* file, long start);

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_DESTINATION_H_
