#include "fileops/destination.h"

#include <cerrno>
#include <utility>

#include "engine/byte_buffer.h"
#include "fileops/unchanged_source.h"
#include "platform/files/replacement.h"

namespace mirdcng {
namespace {

using Pieces = std::initializer_list<std::span<const std::uint8_t>>;

// A file this small is gathered into one block and written with one call;
// anything larger goes out piece by piece, with no copy.
constexpr std::size_t kGatherLimit = std::size_t{64} << 10;

Outcome Unwritable(int error) {
  return {Cause::kDestinationUnwritable, error != 0 ? error : EIO};
}

// The policy over what the platform reports. Next is where a write goes on:
// into the temporary, over the destination in place, or to its end, with
// `outcome`.
struct Next {
  enum Step { kTemporary, kInPlace, kEnd } step = kTemporary;
  Outcome outcome;
};

// A temporary refused for want of permission (a folder that takes no new
// file, or a destination whose owner this process cannot give it) leaves
// the destination itself, when it was opened, to be written in place.
bool TemporaryRefusalAllowsInPlace(int error) {
  return error == EACCES || error == EPERM;
}

// InPlace is the next step for a destination that cannot be replaced whole, the
// system having refused with `error` (of the temporary, when `folder`): over
// it in place, unless its folder refused the temporary and `policy` does not
// allow it (a rename refused is the usual case of a file another process
// holds open on Windows, and is always written in place); else to the end
// with that refusal. The file written over keeps its own attributes.
Next InPlace(const InPlacePolicy& policy, int error, bool folder) {
  if (policy.report != nullptr) {
    policy.report->needed = true;
    policy.report->why = error;
    policy.report->folder = folder;
    policy.report->uncarried.clear();
  }
  return policy.allowed || !folder ? Next{Next::kInPlace, {}}
                                   : Next{Next::kEnd, Unwritable(error)};
}

// AfterBegin is the next step from how Begin left `replacement`.
Next AfterBegin(const platform::Replacement& replacement, const InPlacePolicy& policy) {
  using State = platform::Replacement::State;
  switch (replacement.state()) {
    case State::kReady:
      if (policy.report != nullptr) {
        policy.report->uncarried = replacement.uncarried();
      }
      return {};
    case State::kNotRegular:
      return {Next::kEnd, {Cause::kDestinationNotRegular, 0}};
    case State::kNoTemporary:
      if (replacement.destination() &&
          TemporaryRefusalAllowsInPlace(replacement.error())) {
        return InPlace(policy, replacement.error(), true);
      }
      break;
    case State::kRefused:
      break;
  }
  return {Next::kEnd, Unwritable(replacement.error())};
}

// AfterCommit commits the temporary of `replacement`: the next step from there.
Next AfterCommit(platform::Replacement& replacement, const InPlacePolicy& policy) {
  using Result = platform::Replacement::Result;
  switch (replacement.Commit()) {
    case Result::kReplaced:
      return {Next::kEnd, {}};
    case Result::kChanged:
      return {Next::kEnd, {Cause::kDestinationChanged, 0}};
    case Result::kHeld:
      return {Next::kEnd, {}};  // its holder's to commit, and to report
    case Result::kFailed:
      break;
  }
  if (replacement.destination() && RenameRefusalAllowsInPlace(replacement.error())) {
    return InPlace(policy, replacement.error(), false);
  }
  return {Next::kEnd, Unwritable(replacement.error())};
}

// Written notes in `policy`'s report that the destination was written in
// place, when `outcome` says it was.
Outcome Written(const InPlacePolicy& policy, const Outcome& outcome) {
  if (outcome.done() && policy.report != nullptr) {
    policy.report->written = true;
  }
  return outcome;
}

std::uint64_t LengthOf(Pieces pieces) {
  std::uint64_t total = 0;
  for (const auto piece : pieces) {
    total += piece.size();
  }
  return total;
}

// WritePieces writes `pieces` into the unbuffered `file`, in as few writes as
// it can. Returns 0 or the errno of the write that failed.
int WritePieces(std::FILE* file, Pieces pieces) {
  const std::uint64_t total = LengthOf(pieces);
  errno = 0;
  if (total > 0 && total <= kGatherLimit) {
    ByteBuffer gathered;  // wiped when it goes: it may hold plaintext
    gathered.reserve(total);
    for (const auto piece : pieces) {
      gathered.insert(gathered.end(), piece.begin(), piece.end());
    }
    return std::fwrite(gathered.data(), 1, total, file) == total ? 0 : errno;
  }
  for (const auto piece : pieces) {
    if (!piece.empty() &&
        std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      return errno;
    }
  }
  return 0;
}

// WriteOver writes `pieces` over the destination `replacement` opened, from
// its start, and cuts it where they end. Returns 0 or the errno of what
// failed; a write that stops part way leaves the destination's length as it
// was.
int WriteOver(platform::Replacement& replacement, Pieces pieces) {
  platform::File file = replacement.InPlace();
  if (!file) {
    return replacement.error();
  }
  if (const int written = WritePieces(file.get(), pieces); written != 0) {
    static_cast<void>(platform::CloseFile(std::move(file)));
    return written;
  }
  return replacement.EndInPlace(std::move(file), LengthOf(pieces));
}

// WriteInPlace writes `pieces` over the destination `replacement` opened.
// When that fails and the destination is the file `original` came from, it
// writes the source's bytes back over it: the new content went only over
// the source's own bytes and past its end, so the source's room is still
// the destination's.
Outcome WriteInPlace(platform::Replacement& replacement, Pieces pieces,
                     const Original& original) {
  const int error = WriteOver(replacement, pieces);
  if (error == 0 || error == ECANCELED) {
    return error == 0 ? Outcome{} : Unwritable(error);
  }
  if (original.restore && original.identity &&
      original.identity == replacement.destination()) {
    const auto [head, body] = original.restore();
    static_cast<void>(WriteOver(replacement, {head, body}));
  }
  return Unwritable(error);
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
                                   const platform::Opened& source) {
  if (!source.file || !source.state) {
    return begin;
  }
  return [begin = std::move(begin), access = platform::AccessOf(source.file.get())] {
    platform::Replacement replacement = begin();
    replacement.NoWiderThan(access);
    return replacement;
  };
}

Outcome WriteDestination(const std::string& path, Pieces pieces,
                         const Original& original) {
  return WriteDestination(BeginNamed(path), pieces, original);
}

Outcome WriteDestination(const BeginReplacement& begin, Pieces pieces,
                         const Original& original, const InPlacePolicy& in_place) {
  platform::Replacement replacement = begin();
  Next next = AfterBegin(replacement, in_place);
  if (next.step == Next::kTemporary) {
    if (const int error = WritePieces(replacement.stream(), pieces); error != 0) {
      return Unwritable(error);  // the temporary goes with `replacement`
    }
    next = AfterCommit(replacement, in_place);
  }
  return next.step == Next::kInPlace
             ? Written(in_place, WriteInPlace(replacement, pieces, original))
             : next.outcome;
}

Outcome Deliver(std::span<const std::uint8_t> bytes, const Target& to,
                const Original& original) {
  if (to.begin) {
    return WriteDestination(to.begin, {bytes}, original, to.in_place);
  }
  return to.sink != nullptr ? to.sink->Put(bytes) : Outcome{};
}

bool ReadAgain(std::FILE* file, long start) {
  if (file == nullptr || start < 0 || !platform::CanRewind(file) ||
      std::fseek(file, start, SEEK_SET) != 0) {
    return false;
  }
  std::clearerr(file);
  return true;
}

Outcome TargetSink::Begin() {
  begun_ = true;
  replacement_ = to_.begin();
  const Next next = AfterBegin(replacement_, to_.in_place);
  if (next.step == Next::kInPlace) {
    wants_whole_ = true;
    return Unwritable(replacement_.error());
  }
  return next.outcome;
}

Outcome TargetSink::Put(std::span<const std::uint8_t> bytes) {
  if (!to_.begin) {
    return to_.sink != nullptr ? to_.sink->Put(bytes) : Outcome{};
  }
  if (!begun_) {
    if (const Outcome begun = Begin(); !begun.done()) {
      return begun;
    }
  }
  if (const int error = WritePieces(replacement_.stream(), {bytes}); error != 0) {
    return Unwritable(error);
  }
  return {};
}

Outcome TargetSink::Commit() {
  if (!to_.begin) {
    return {};
  }
  if (!begun_) {
    if (const Outcome begun = Begin(); !begun.done()) {
      return begun;
    }
  }
  const Next next = AfterCommit(replacement_, to_.in_place);
  if (next.step == Next::kInPlace) {
    wants_whole_ = true;
    return Unwritable(replacement_.error());
  }
  return next.outcome;
}

namespace {

// Pass copies what is left of `from` into the unbuffered `to`, counting the
// bytes in `passed`; 0, or the errno of what failed, with `read` saying
// whether it was the reading.
int Pass(std::FILE* from, std::FILE* to, bool& read, std::uint64_t& passed) {
  ByteBuffer chunk(std::size_t{1} << 16);  // wiped as it goes: plaintext passes
  passed = 0;
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), from);
    if (got == 0) {
      read = std::ferror(from) != 0;
      return read ? LastError() : 0;
    }
    if (std::fwrite(chunk.data(), 1, got, to) != got) {
      return LastError();
    }
    passed += got;
  }
}

// Passed is how a Pass from `from` that ended with `error` went: a source
// read whole must also be as it was opened.
Outcome Passed(int error, bool read, const platform::Opened& from) {
  if (error == 0) {
    return Unchanged(from);
  }
  return read ? Outcome{Cause::kSourceReadFailed, error} : Unwritable(error);
}

// CopyInPlace copies all of `from` over the destination `replacement`
// opened, from its start, and cuts it where the copy ends; the source must
// still be as it was opened.
Outcome CopyInPlace(platform::Replacement& replacement, const platform::Opened& from) {
  platform::File file = replacement.InPlace();
  if (!file) {
    return Unwritable(replacement.error());
  }
  bool read = false;
  std::uint64_t passed = 0;
  const int error = std::fseek(from.file.get(), 0, SEEK_SET) != 0
                        ? errno
                        : Pass(from.file.get(), file.get(), read, passed);
  if (error != 0) {
    static_cast<void>(platform::CloseFile(std::move(file)));
    return Passed(error, read, from);
  }
  return Passed(replacement.EndInPlace(std::move(file), passed), false, from);
}

}  // namespace

Outcome CopyToDestination(const BeginReplacement& begin, const platform::Opened& from,
                          const InPlacePolicy& in_place) {
  platform::Replacement replacement = begin();
  Next next = AfterBegin(replacement, in_place);
  if (next.step == Next::kTemporary) {
    bool read = false;
    std::uint64_t passed = 0;
    const int error = Pass(from.file.get(), replacement.stream(), read, passed);
    if (const Outcome done = Passed(error, read, from); !done.done()) {
      return done;  // the temporary goes with `replacement`
    }
    next = AfterCommit(replacement, in_place);
  }
  return next.step == Next::kInPlace ? Written(in_place, CopyInPlace(replacement, from))
                                     : next.outcome;
}

}  // namespace mirdcng
