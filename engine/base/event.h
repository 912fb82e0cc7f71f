// An automatically resetting event: set() wakes one wait(); the wait consumes the signal.
// Waits block on a condition variable; nothing spins.
#pragma once

#include <condition_variable>
#include <mutex>

namespace corv {

class Event {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }
  // Waits up to `ms` milliseconds; returns true if the event was signalled.
  bool waitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool got = cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; });
    signalled_ = false;
    return got;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace corv
