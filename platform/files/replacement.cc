// What replacing a file does the same way on every system: the temporary's
// name, where a path's folder ends, moving the owner of a replacement, and
// what its observer is told.
#include "platform/files/replacement.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/files/replacement_internal.h"

namespace mirdcng::platform {
namespace internal {

std::string TemporaryName(const std::string& name) {
  // 80 random bits: a name planted beforehand is met by chance alone, and a
  // name met is never used (the temporary is created exclusively). Should
  // the system's source fail, a count and the clock still keep this
  // process's own names apart.
  constexpr std::size_t kRandomBytes = 10;
  unsigned char random[kRandomBytes] = {};
  if (!RandomBytes(random, kRandomBytes)) {
    static std::atomic<unsigned long long> count{0};
    const unsigned long long mixed =
        (++count * 0x9E3779B97F4A7C15ULL) ^
        static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < kRandomBytes; ++i) {
      random[i] = static_cast<unsigned char>(mixed >> (8 * (i % 8)));
    }
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string suffix;
  unsigned bits = 0;
  unsigned pending = 0;
  for (const unsigned char byte : random) {
    pending = (pending << 8) | byte;
    for (bits += 8; bits >= 5; bits -= 5) {
      suffix += kDigits[(pending >> (bits - 5)) & 31U];
    }
  }
  // The destination's name, cut so that the whole stays well within any
  // system's limit on a name, tells whoever finds one what it was for.
  constexpr std::size_t kNameKept = 100;
  return "." + name.substr(0, kNameKept) + ".mirdcng-" + suffix + ".tmp";
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
#if defined(_WIN32)
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') {
    cut = 1;  // "C:name": the drive's current folder
  }
#else
  const std::size_t cut = path.rfind('/');
#endif
  if (cut == std::string::npos) {
    return {"", path};
  }
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

}  // namespace internal

Replacement::Replacement(Replacement&& other) noexcept { *this = std::move(other); }

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = other.state_;
    file_ = std::move(other.file_);
    temp_ = std::exchange(other.temp_, std::string());
    target_ = std::move(other.target_);
    folder_path_ = std::move(other.folder_path_);
    identity_ = other.identity_;
    destination_ = std::exchange(other.destination_, -1);
    folder_ = std::exchange(other.folder_, -1);
    observer_ = std::exchange(other.observer_, nullptr);
    hand_over_ = std::exchange(other.hand_over_, nullptr);
    recorded_ = std::exchange(other.recorded_, false);
    in_place_ = std::exchange(other.in_place_, false);
    made_destination_ = std::exchange(other.made_destination_, false);
    kept_ = other.kept_;
    uncarried_ = std::move(other.uncarried_);
    known_ = std::exchange(other.known_, {});
    status_ = other.status_;
  }
  return *this;
}

Replacement::~Replacement() { Release(); }

std::intptr_t Replacement::RecordedFolder() const {
#if defined(_WIN32)
  return -1;
#else
  return folder_;
#endif
}

std::string Replacement::RecordedName() const {
#if defined(_WIN32)
  return folder_path_ + temp_;
#else
  return temp_;
#endif
}

bool Replacement::MayCreate() { return observer_ == nullptr || observer_->BeginChange(); }

bool Replacement::Created(bool made) {
  if (observer_ == nullptr) {
    return true;
  }
  recorded_ = made && observer_->TemporaryMade(RecordedFolder(), RecordedName());
  observer_->EndChange();
  return recorded_ || !made;
}

void Replacement::Forget() {
  if (recorded_) {
    observer_->TemporaryGone(RecordedFolder(), RecordedName());
    recorded_ = false;
  }
}

bool Replacement::EnterInPlace() {
  if (!in_place_ && observer_ != nullptr) {
    if (!observer_->BeginChange()) {
      return false;
    }
    in_place_ = true;
  }
  return true;
}

void Replacement::LeaveInPlace() {
  if (std::exchange(in_place_, false)) {
    observer_->EndChange();
  }
}

Replacement&& Replacement::Refuse(const Outcome& why) {
  Release();
  state_ =
      why.cause == Cause::kDestinationNotRegular ? State::kNotRegular : State::kRefused;
  status_ = why;
  return std::move(*this);
}

void Replacement::LoseTemporary(const Outcome& why) {
  Discard();
  state_ = State::kNoTemporary;
  status_ = why;
}

}  // namespace mirdcng::platform
