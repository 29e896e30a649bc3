#include "tools/io/interruption.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/command/standard_streams.h"
#include "platform/command/terminal.h"
#include "tools/library_calls/library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#endif

namespace mirdcng::tool {
namespace {

// Stopper is told of every replacement's temporaries and in-place writes;
// Stop turns the run into one that is ending. One lock covers both the
// records and the decision to stop, so that nothing is created or begun once
// Stop has looked.
class Stopper final : public platform::ReplacementObserver {
 public:
  bool BeginChange() noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return false;
    }
    ++active_;
    return true;
  }

  void EndChange() noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--active_ == 0) {
      idle_.notify_all();
    }
  }

  bool TemporaryMade(std::intptr_t folder, const std::string& name) noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      temporaries_.emplace(folder, name);
    } catch (...) {
      return false;
    }
    return true;
  }

  void TemporaryGone(std::intptr_t folder, const std::string& name) noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    temporaries_.erase({folder, name});
  }

  // Stop refuses every creation and in-place write from now on, waits for
  // those under way, then removes every temporary. It keeps the lock: the
  // process is about to end, and nothing may be recorded or forgotten
  // meanwhile (the folders the records name stay open until TemporaryGone).
  void Stop() noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    idle_.wait(lock, [this] { return active_ == 0; });
    for (const auto& [folder, name] : temporaries_) {
      platform::RemoveTemporary(folder, name);
    }
    static_cast<void>(lock.release());
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  bool stopping_ = false;
  int active_ = 0;
  std::set<std::pair<std::intptr_t, std::string>> temporaries_;
};

// Never destroyed: a signal may arrive while the process exits.
Stopper& TheStopper() {
  static Stopper* const stopper = new Stopper;
  return *stopper;
}

// ClearLine blanks the line of standard error's terminal, where a progress
// line may be drawn (never as wide as the terminal), so that nothing is
// left half drawn under the shell's prompt once the process ends. It writes
// to the descriptor itself, allocating nothing and taking no stream's lock,
// as befits what runs while a signal is being handled.
void ClearLine() noexcept {
  static constexpr std::string_view kBlanks = "                                ";
  const std::size_t width = platform::TerminalWidth(platform::StandardStream::kError);
  if (width <= 1) {
    return;
  }
  platform::WriteStandardErrorNow("\r");
  for (std::size_t left = width - 1; left > 0;) {
    const std::size_t blanks = std::min(left, kBlanks.size());
    platform::WriteStandardErrorNow(kBlanks.substr(0, blanks));
    left -= blanks;
  }
  platform::WriteStandardErrorNow("\r");
}

#if defined(_WIN32)

BOOL WINAPI StopOnClose(DWORD /*event*/) {
  TheStopper().Stop();
  ClearLine();
  return FALSE;  // the next handler, the system's own, ends the process
}

#else

[[noreturn]] void EndAs(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  std::raise(signal_number);  // pending here until unblocked
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + signal_number);  // not reached where the default action ends it
}

#endif

}  // namespace

platform::ReplacementObserver* HandleInterruptions() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(StopOnClose, TRUE);
  return &TheStopper();
#else
  sigset_t handled;
  sigemptyset(&handled);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) {
      sigaddset(&handled, signal_number);
    }
  }
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &handled, &before);
  try {
    std::thread{[handled] {
      int signal_number = 0;
      while (sigwait(&handled, &signal_number) != 0) {
      }
      TheStopper().Stop();
      ClearLine();
      EndAs(signal_number);
    }}.detach();
  } catch (const std::system_error&) {
    // No thread to handle them: they keep their default action, and a
    // temporary may be left behind.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return nullptr;
  }
  return &TheStopper();
#endif
}

}  // namespace mirdcng::tool
