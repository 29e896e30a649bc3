#include "fileops/destination.h"

#include <cerrno>
#include <utility>

#include "engine/byte_buffer.h"

namespace mirdcng {
namespace {

using Pieces = std::initializer_list<std::span<const std::uint8_t>>;

// A result this small is gathered into one block and written with one call;
// anything larger goes out piece by piece, with no copy.
constexpr std::size_t kGatherLimit = std::size_t{64} << 10;

Outcome Unwritable(int error) {
  return SystemFailure(Cause::kDestinationUnwritable, error);
}

// A temporary refused for want of permission (a folder that takes no new
// file, or a destination whose owner this process cannot give it) leaves
// the destination itself, when it exists, to be written in place.
bool TemporaryRefusalAllowsInPlace(int error) {
  return error == EACCES || error == EPERM;
}

// InPlaceWhen says whether the destination that `replacement` began must be
// written in place, the system refusing it a replacement by rename with
// `error` (of the temporary, when `folder`), and tells `policy`'s report; an
// outcome that is not kDone when it may not be: the folder refused the
// temporary and `policy` does not allow it (a rename that will be refused is
// the usual case of a file another process holds open on Windows, and is
// always written in place).
Outcome InPlaceWhen(const InPlacePolicy& policy, int error, bool folder, bool& whole) {
  if (policy.report != nullptr) {
    policy.report->needed = true;
    policy.report->why = error;
    policy.report->folder = folder;
    policy.report->uncarried.clear();
  }
  whole = policy.allowed || !folder;
  return whole ? Outcome{} : Unwritable(error);
}

// Chosen is how the destination that `replacement` began is to be written:
// into its temporary (`in_place` false), in place, or not at all; whether
// the rename will be refused is foreseen unless `foresee` is false.
Outcome Chosen(const platform::Replacement& replacement, const InPlacePolicy& policy,
               bool foresee, bool& in_place) {
  using State = platform::Replacement::State;
  in_place = false;
  switch (replacement.state()) {
    case State::kReady:
      if (const Outcome refusal = foresee ? replacement.RenameRefusal() : Outcome{};
          !refusal.done()) {
        return InPlaceWhen(policy, refusal.error, false, in_place);
      }
      if (policy.report != nullptr) {
        policy.report->uncarried = replacement.uncarried();
      }
      return {};
    case State::kNotRegular:
      return {Cause::kDestinationNotRegular, 0};
    case State::kNoTemporary:
      if (replacement.destination() &&
          TemporaryRefusalAllowsInPlace(replacement.status().error)) {
        return InPlaceWhen(policy, replacement.status().error, true, in_place);
      }
      break;
    case State::kRefused:
      break;
  }
  return Unwritable(replacement.status().error);
}

std::uint64_t LengthOf(Pieces pieces) {
  std::uint64_t total = 0;
  for (const auto piece : pieces) {
    total += piece.size();
  }
  return total;
}

// WritePieces writes `pieces` into `file`, in as few writes as it can.
Outcome WritePieces(platform::WritableFile& file, Pieces pieces) {
  const std::uint64_t total = LengthOf(pieces);
  if (total > 0 && total <= kGatherLimit) {
    ByteBuffer gathered;  // wiped when it goes: it may hold plaintext
    gathered.reserve(total);
    for (const auto piece : pieces) {
      gathered.insert(gathered.end(), piece.begin(), piece.end());
    }
    return file.Write(gathered);
  }
  for (const auto piece : pieces) {
    if (const Outcome written = file.Write(piece); !written.done()) {
      return written;
    }
  }
  return {};
}

// WriteOver writes `pieces` over the destination `replacement` opened, from
// its start, and cuts it where they end; a write that stops part way leaves
// the destination's length as it was.
Outcome WriteOver(platform::Replacement& replacement, Pieces pieces) {
  platform::WritableFile file;
  if (const Outcome opened = replacement.InPlace(file); !opened.done()) {
    return opened;
  }
  if (const Outcome written = WritePieces(file, pieces); !written.done()) {
    return written;
  }
  return replacement.EndInPlace(std::move(file), LengthOf(pieces));
}

// WriteInPlace writes `pieces` over the destination `replacement` opened.
// When that fails and the destination is the file `original` came from, it
// writes the source's bytes back over it: the new content went only over
// the source's own bytes and past its end, so the source's room is still
// the destination's. A write the observer refused (ECANCELED) never began.
Outcome WriteInPlace(platform::Replacement& replacement, Pieces pieces,
                     const Original& original) {
  const Outcome written = WriteOver(replacement, pieces);
  if (written.done() || written.error == ECANCELED) {
    return written;
  }
  if (original.restore && original.identity &&
      original.identity == replacement.destination()) {
    const auto [head, body] = original.restore();
    static_cast<void>(WriteOver(replacement, {head, body}));
  }
  return written;
}

}  // namespace

bool RenameRefusalAllowsInPlace(int error) {
  return error == EBUSY || error == EXDEV || error == EPERM;
}

BeginReplacement BeginNamed(std::string path, platform::ReplacementObserver* observer,
                            std::optional<platform::FileIdentity> reading) {
  return [path = std::move(path), observer, reading] {
    return platform::Replacement::Begin(path.c_str(), observer, reading);
  };
}

BeginReplacement NoWiderThanSource(BeginReplacement begin,
                                   const platform::ReadableFile& source) {
  if (!source || !source.state()) {
    return begin;
  }
  return [begin = std::move(begin), access = source.AccessOf()] {
    platform::Replacement replacement = begin();
    replacement.NoWiderThan(access);
    return replacement;
  };
}

Outcome TargetSink::Choose(const std::optional<platform::FileIdentity>& reading) {
  if (chosen_ || !to_.begin) {
    chosen_ = true;
    return {};
  }
  chosen_ = true;
  replacement_ = to_.begin();
  // The source's own open handle would refuse the rename: it is read whole
  // and closed first, and the rename is left to say whether anyone else
  // holds the destination.
  const bool own = !platform::kRenamesOverOpenFiles && reading &&
                   replacement_.destination() == reading;
  const Outcome chosen = Chosen(replacement_, to_.in_place, !own, in_place_);
  whole_ = in_place_ || own;
  return chosen;
}

Outcome TargetSink::Put(std::span<const std::uint8_t> bytes) {
  if (!chosen_) {
    if (const Outcome chosen = Choose(); !chosen.done()) {
      return chosen;
    }
    if (in_place_) {
      const int refused = replacement_.status().error;
      return Unwritable(refused != 0 ? refused : EBUSY);
    }
  }
  if (!to_.begin) {
    return to_.sink != nullptr ? to_.sink->Put(bytes) : Outcome{};
  }
  return WritePieces(replacement_.temporary(), {bytes});
}

Outcome TargetSink::Commit() {
  if (!chosen_) {
    if (const Outcome chosen = Put({}); !chosen.done()) {
      return chosen;
    }
  }
  // A replacement the command's batch took over is its to commit and report.
  return to_.begin ? replacement_.Commit() : Outcome{};
}

Outcome TargetSink::Deliver(Pieces pieces, const Original& original) {
  if (const Outcome chosen = Choose(); !chosen.done()) {
    return chosen;
  }
  if (!to_.begin) {
    for (const auto piece : pieces) {
      if (const Outcome put = Put(piece); !put.done()) {
        return put;
      }
    }
    return {};
  }
  if (!in_place_) {
    Outcome written = WritePieces(replacement_.temporary(), pieces);
    if (written.done()) {
      written = replacement_.Commit();
    }
    // A rename refused that lets the destination be written in place: the
    // whole result is at hand to write there.
    if (written.cause != Cause::kDestinationUnwritable || !replacement_.destination() ||
        !RenameRefusalAllowsInPlace(written.error) ||
        !InPlaceWhen(to_.in_place, written.error, false, in_place_).done()) {
      return written;
    }
  }
  const Outcome written = WriteInPlace(replacement_, pieces, original);
  if (written.done() && to_.in_place.report != nullptr) {
    to_.in_place.report->written = true;
  }
  return written;
}

}  // namespace mirdcng
