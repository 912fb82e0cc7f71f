// Ctrl-C (SIGINT) and SIGTERM for a command that must stop cleanly: the signals are blocked from
// construction on, in the constructing thread and every thread it starts afterwards, and a thread
// of its own waits for them, so no handler and no global flag are needed. Stopping the watcher
// sends that thread SIGUSR2. Construct it before any other thread starts; one per command.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace corv::songtool {

// The exit status of a command stopped by a signal, as a shell reports Ctrl-C.
constexpr int EXIT_INTERRUPTED = 130;

class SignalWatcher {
 public:
  SignalWatcher() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~SignalWatcher() {
    finish();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // Ends the watcher (before what its callback touches goes away).
  void finish() {
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGUSR2);
      thread_.join();
    }
  }
  // `onInterrupt` runs on the watcher's thread when a signal comes (not at all without one).
  void start(std::function<void()> onInterrupt = {}) {
    thread_ = std::thread([this, f = std::move(onInterrupt)] {
      int sig = 0;
      if (sigwait(&set_, &sig) == 0 && sig != SIGUSR2) {
        interrupted_.store(true, std::memory_order_release);
        if (f) f();
      }
    });
  }
  bool interrupted() const { return interrupted_.load(std::memory_order_acquire); }

 private:
  sigset_t set_;
  sigset_t previous_;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace corv::songtool
