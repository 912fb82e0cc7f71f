// Ctrl-C and SIGTERM for the commands that play: the signals are blocked on every thread (block
// them before any thread starts, so every thread inherits the mask) and waited for on a thread of
// its own, so no handler and no global flag are needed; finish() ends the watcher with SIGUSR2.
// Threading: construct, start and finish on the command's thread; the callback runs on the
// watcher's.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace corv::songtool {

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
  // Ends the watcher (before what its callback touches goes away).
  void finish() {
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGUSR2);
      thread_.join();
    }
  }
  void start(std::function<void()> onInterrupt) {
    thread_ = std::thread([this, f = std::move(onInterrupt)] {
      int sig = 0;
      if (sigwait(&set_, &sig) == 0 && sig != SIGUSR2) {
        interrupted_.store(true, std::memory_order_release);
        f();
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
