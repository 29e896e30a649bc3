/*
 * Keeps one process-wide fault record and one watch of freed memory, each behind its own mutex.
 * The inject functions arm the record through Arm, and ShouldFail, which each platform call makes
 * before doing its work, counts that call and decides whether it fails, ends the process, runs the
 * test's action or goes on. NoteAllocated records a block's size only while a secret is watched,
 * and NoteFreed searches an unwiped block for that secret before forgetting it.
 */
#include "platform/testing/fault_injection.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirdcng::platform {
namespace {

struct FaultState {
  std::mutex mutex;
  std::array<int, kCallKinds> counts{};
  bool armed = false;
  bool fired = false;
  bool exits = false;
  Call call = Call::kEncrypt;
  int fail_at = 0;  // the value of counts[call] at which to fail
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  int file_error = EIO;
  std::array<bool, kCallKinds> every{};  // FailEvery's calls
  std::function<void()> action;          // run instead of failing, when set
};

// A function-local static is built on first use, so it is ready whatever order other statics start
// in.
FaultState& State() {
  static FaultState state;
  return state;
}

int Index(Call call) { return static_cast<int>(call); }

struct FreedMemoryWatch {
  std::mutex mutex;
  std::vector<std::uint8_t> secret;  // empty: no watch
  std::unordered_map<const void*, std::size_t> sizes;
  // Unwiped frees that held the secret since WatchFreedMemory last reset the watch.
  int holding = 0;
};

FreedMemoryWatch& Watch() {
  static FreedMemoryWatch watch;
  return watch;
}

}  // namespace

namespace {

void Arm(Call call, int nth, NTSTATUS status, bool exits,
         std::function<void()> action = nullptr) {
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  state.action = std::move(action);
  state.armed = true;
  state.fired = false;
  state.exits = exits;
  state.call = call;
  // Counts are not reset here, so the target is relative: with 3 reads already counted and nth 2,
  // fail_at is 5 and the fifth read overall fails.
  state.fail_at = state.counts[static_cast<size_t>(Index(call))] + nth;
  state.status = status;
  // Reset so that an earlier InjectFileError does not carry over into a plain InjectFault.
  state.file_error = EIO;
}

}  // namespace

void InjectFault(Call call, int nth, NTSTATUS status) { Arm(call, nth, status, false); }

void InjectFileError(Call call, int nth, int error) {
  Arm(call, nth, STATUS_UNSUCCESSFUL, false);
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  // Set after Arm because Arm puts the error back to EIO.
  state.file_error = error;
}

void FailEvery(Call call) {
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  state.every[static_cast<size_t>(Index(call))] = true;
}

void InjectExit(Call call, int nth) { Arm(call, nth, STATUS_SUCCESS, true); }

void InjectAction(Call call, int nth, std::function<void()> action) {
  Arm(call, nth, STATUS_SUCCESS, false, std::move(action));
}

// The exits flag, call and status are left as they are; they matter only while armed, and every
// Arm sets them again.
void ClearFaults() {
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  state.counts.fill(0);
  state.every.fill(false);
  state.armed = false;
  state.fired = false;
  state.action = nullptr;
}

int CallCount(Call call) {
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  return state.counts[static_cast<size_t>(Index(call))];
}

bool FaultFired() {
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  return state.fired;
}

void WatchFreedMemory(std::span<const std::uint8_t> secret) {
  FreedMemoryWatch& watch = Watch();
  std::lock_guard lock(watch.mutex);
  watch.secret.assign(secret.begin(), secret.end());
  watch.sizes.clear();
  watch.holding = 0;
}

int UnwipedFreesHolding() {
  FreedMemoryWatch& watch = Watch();
  std::lock_guard lock(watch.mutex);
  return watch.holding;
}

namespace internal {

void NoteAllocated(const void* block, std::size_t size) {
  FreedMemoryWatch& watch = Watch();
  std::lock_guard lock(watch.mutex);
  // Blocks allocated while no secret is watched are never recorded, so NoteFreed later ignores
  // them.
  if (block != nullptr && !watch.secret.empty()) {
    watch.sizes[block] = size;
  }
}

void NoteFreed(const void* block, bool wiped) {
  FreedMemoryWatch& watch = Watch();
  std::lock_guard lock(watch.mutex);
  const auto found = watch.sizes.find(block);
  if (found == watch.sizes.end()) {
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  // The search spans the size recorded at allocation; std::search returns the end when the secret
  // is absent.
  if (!wiped && std::search(bytes, bytes + found->second, watch.secret.begin(),
                            watch.secret.end()) != bytes + found->second) {
    ++watch.holding;
  }
  watch.sizes.erase(found);
}

bool ShouldFail(Call call, NTSTATUS* status) {
  FaultState& state = State();
  std::unique_lock lock(state.mutex);
  // The count rises before any check, so the call that fails is counted too.
  const int count = ++state.counts[static_cast<size_t>(Index(call))];
  // For any call other than the armed one, only FailEvery decides, and it fails with
  // STATUS_UNSUCCESSFUL.
  if (!state.armed || state.call != call || count != state.fail_at) {
    const bool every = state.every[static_cast<size_t>(Index(call))];
    if (every) {
      *status = STATUS_UNSUCCESSFUL;
    }
    return every;
  }
  if (state.exits) {
    _exit(kInjectedExitStatus);
  }
  // Disarmed before the action runs, so calls made inside it cannot hit the same fault again;
  // returning false lets the interrupted call go on.
  state.armed = false;
  state.fired = true;
  if (state.action) {
    const std::function<void()> action = std::exchange(state.action, nullptr);
    lock.unlock();  // the action may make platform calls of its own
    action();
    return false;
  }
  *status = state.status;
  return true;
}

int InjectedFileError() {
  FaultState& state = State();
  std::lock_guard lock(state.mutex);
  return state.file_error;
}

}  // namespace internal
}  // namespace mirdcng::platform
