/*
 * One worker thread pops tasks from a mutex-guarded deque and runs each one with the lock
 * released. An empty deque together with busy_ false wakes drain() through idle_. The destructor
 * sets stopping_, and run() returns only once the deque is empty.
 */
#include "tools/studio/task_queue.h"

namespace corv::studio {

TaskQueue::TaskQueue() : thread_([this] { run(); }) {}

TaskQueue::~TaskQueue() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void TaskQueue::post(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskQueue::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

void TaskQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, and everything ran
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // The deque is already empty while the last task runs, so busy_ keeps drain() waiting until
    // that task has finished.
    busy_ = true;
    // Unlocked, so that post() can queue more tasks while a task runs.
    lock.unlock();
    task();
    lock.lock();
    busy_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

}  // namespace corv::studio
