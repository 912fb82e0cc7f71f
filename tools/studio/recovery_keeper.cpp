/*
 * Runs one worker thread that sleeps on wake_ until a removal is pending or the pending text falls
 * due, then does the file work with the mutex released. want() only records the latest wish.
 * flush() and the destructor bring the work forward, then wait on done_ or join the thread.
 */
#include "tools/studio/recovery_keeper.h"

namespace corv::studio {

RecoveryKeeper::RecoveryKeeper(SongFile file, std::function<void(const Status&)> failed,
                               std::chrono::milliseconds delay)
    : file_(std::move(file)),
      failed_(std::move(failed)),
      delay_(delay),
      thread_([this] { run(); }) {}

RecoveryKeeper::~RecoveryKeeper() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RecoveryKeeper::want(const Document::RecoveryWish& wish) {
  using Kind = Document::RecoveryWish::Kind;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (wish.kind) {
      case Kind::Leave:
        return;
      case Kind::Write:
        // Only the first write of a burst sets due_, so with a 500 ms delay, changes at 0 and 400
        // ms go out together at 500 ms.
        if (!text_) due_ = Clock::now() + delay_;
        text_ = wish.text;
        // A later write cancels a pending removal.
        remove_ = false;
        break;
      case Kind::Remove:
        text_.reset();
        remove_ = true;
        break;
    }
  }
  wake_.notify_all();
}

void RecoveryKeeper::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (text_) due_ = Clock::now();
  wake_.notify_all();
  // working_ also covers a write the thread has already taken.
  done_.wait(lock, [this] { return !text_ && !remove_ && !working_; });
}

void RecoveryKeeper::carryOut(std::unique_lock<std::mutex>& lock) {
  working_ = true;
  const bool remove = remove_;
  std::optional<std::string> text = std::move(text_);
  text_.reset();
  remove_ = false;
  // Unlocking lets want() record new wishes during slow file work.
  lock.unlock();
  const Status s = remove ? file_.removeRecovery() : file_.writeRecovery(*text);
  if (!s.ok() && failed_) failed_(s);
  lock.lock();
  working_ = false;
  done_.notify_all();
}

void RecoveryKeeper::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // When stopping, pending text is written at once, whatever due_ says.
    if (remove_ || (text_ && (stopping_ || Clock::now() >= due_))) {
      carryOut(lock);
      continue;
    }
    if (stopping_) return;
    if (text_) {
      wake_.wait_until(lock, due_);
    } else {
      wake_.wait(lock);
    }
  }
}

}  // namespace corv::studio
