// Keeps the recovery file beside the song up to date on a thread of its own: a text to keep is
// written at most DELAY after the first change that asked for it (later changes meanwhile ride
// along, so a burst of typing costs one write, and no edit waits longer than that), whole and
// atomically (song_file.h); a request to remove it is carried out at once, after any write before
// it. flush() writes what is pending now (the studio calls it when it stops).
// Threading: want() and flush() from any thread; `failed` is called on the keeper's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/studio/document.h"
#include "tools/studio/song_file.h"

namespace corv::studio {

class RecoveryKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds DELAY{500};

  RecoveryKeeper(SongFile file, std::function<void(const Status&)> failed,
                 std::chrono::milliseconds delay = DELAY);
  ~RecoveryKeeper();  // writes what is pending, then stops
  RecoveryKeeper(const RecoveryKeeper&) = delete;
  RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

  void want(const Document::RecoveryWish& wish);
  void flush();

 private:
  void run();
  // With the mutex held: carries out what is pending (unlocking around the file's work).
  void carryOut(std::unique_lock<std::mutex>& lock);

  const SongFile file_;
  const std::function<void(const Status&)> failed_;
  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::optional<std::string> text_;  // to write
  Clock::time_point due_;
  bool remove_ = false;
  bool working_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace corv::studio
