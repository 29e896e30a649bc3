// Writing a conversion's destination whole: the one place that owns the
// policy over the platform's replacement (platform/files/replacement.h, which
// only does the system's steps and reports what the system refused): a
// temporary renamed over the destination; where the destination must be
// written in place instead, decided once, before the first byte of the
// result exists; and the restore of a source written over in place. What
// callers see of it is stated once, in include/mirdcng/mirdcng.h ("Writing a
// destination"), and tabled in docs/reliability.md.
#ifndef MIRDCNG_FILEOPS_DESTINATION_H_
#define MIRDCNG_FILEOPS_DESTINATION_H_

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/chunk_pump.h"
#include "platform/files/readable_file.h"
#include "platform/files/replacement.h"
#include "platform/outcome.h"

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

// BeginReplacement begins the replacement of a destination (a path, or below
// folders that must be made first); it is called once, when the
// destination is chosen.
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
                                                 const platform::ReadableFile& source);

// RenameRefusalAllowsInPlace says whether a rename refused with `error`
// leaves the destination itself to be written in place: one in use (a mount
// point of its own, or on Windows one that another process holds open:
// EBUSY), on another file system (EXDEV), or in a sticky folder that lets
// this process write the file but not replace it (EPERM).
[[nodiscard]] bool RenameRefusalAllowsInPlace(int error);

// Target is where a conversion (fileops/conversion.h: EncryptTo, DecryptTo)
// puts its result: the destination that `begin` begins (written in place only
// as `in_place` lets it), or else the caller's `sink` (which must outlive the
// conversion; the mirdcng command's standard output), or else nowhere (the
// result is checked, and dropped).
struct Target {
  BeginReplacement begin;
  ChunkSink* sink = nullptr;
  InPlacePolicy in_place = {};
};

// TargetSink takes a conversion's result into its Target. For a destination
// file, Choose begins it once, before the first byte of the result exists,
// and says how the result must reach it: streamed, piece after piece, into
// its temporary, which Commit renames over it; or made whole first and given
// to Deliver, which writes it over the destination in place (its folder
// takes no new file, or it cannot be renamed over: fileops/destination.cc),
// where the target's policy lets it. Until Commit or Deliver is done, and
// when anything fails, the destination is as it was and the temporary goes
// with this object. A sink is given the pieces as they come (a failure part
// way leaves it what it was given before); nowhere takes them and keeps
// nothing.
class TargetSink final : public ChunkSink {
 public:
  explicit TargetSink(const Target& to) : to_(to) {}

  // Choose begins the destination; kDone, with Whole() saying whether the
  // result must be made whole and delivered; or why it cannot be written
  // (kDestinationNotRegular, kDestinationUnwritable), nothing then made.
  // `reading` is the source's file, which is read whole and closed first
  // where the destination is that file and the system cannot rename over a
  // file this process holds open (platform::kRenamesOverOpenFiles). For a
  // stream or nowhere it is kDone and not whole. A Put without a Choose
  // chooses first, and a result that must then be whole fails as
  // kDestinationUnwritable: its source (a pipe) cannot be read again.
  [[nodiscard]] Outcome Choose(
      const std::optional<platform::FileIdentity>& reading = std::nullopt);
  bool Whole() const { return whole_; }

  Outcome Put(std::span<const std::uint8_t> bytes) override;
  [[nodiscard]] Outcome Commit();

  // Deliver makes `pieces`, one after the other, the whole content of the
  // destination (or gives them to the sink), written over it in place where
  // Choose found it must be: a failure then puts back the source's bytes when
  // the destination is the file `original` came from. Returns kDone,
  // kDestinationNotRegular, kDestinationChanged (its name led to another file
  // by the time of the rename: nothing written), or kDestinationUnwritable
  // with the system's error, the destination then being as it was (but for a
  // failed fallback).
  [[nodiscard]] Outcome Deliver(
      std::initializer_list<std::span<const std::uint8_t>> pieces,
      const Original& original = {});

 private:
  const Target& to_;
  platform::Replacement replacement_;
  bool chosen_ = false;
  bool whole_ = false;     // made whole before it is delivered
  bool in_place_ = false;  // written over the destination in place
};

}  // namespace mirdcng

#endif  // MIRDCNG_FILEOPS_DESTINATION_H_
