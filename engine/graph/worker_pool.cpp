/*
 * Runs one task on the calling thread and on up to `count` sleeping workers. run() stores the task
 * pointer, sets each chosen worker's start event, runs the task itself, then waits on each chosen
 * worker's done event before clearing the pointer. The destructor sets stop_ before waking every
 * worker, so a woken worker returns instead of running a task.
 */
#include "engine/graph/worker_pool.h"

#include <algorithm>

#include "engine/base/fp_mode.h"

namespace corv {

WorkerPool::WorkerPool(int count) {
  // A count below 1 still makes one worker.
  if (count < 1) count = 1;
  workers_.reserve(count);
  for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>());
  // Threads start only once every Worker exists, so none reads a growing vector.
  for (int i = 0; i < count; ++i) workers_[i]->thread = std::thread([this, i] { workerMain(i); });
}

WorkerPool::~WorkerPool() {
  stop_.store(true, std::memory_order_release);
  for (auto& w : workers_) w->start.set();
  for (auto& w : workers_) {
    if (w->thread.joinable()) w->thread.join();
  }
}

void WorkerPool::run(int helpers, const std::function<void()>& task) {
  helpers = std::clamp(helpers, 0, count());
  task_ = &task;
  for (int i = 0; i < helpers; ++i) workers_[i]->start.set();
  task();
  for (int i = 0; i < helpers; ++i) workers_[i]->done.wait();
  task_ = nullptr;
}

void WorkerPool::workerMain(int i) {
  setEngineRounding();
  Worker& self = *workers_[i];
  for (;;) {
    self.start.wait();
    if (stop_.load(std::memory_order_acquire)) return;
    (*task_)();
    self.done.set();
  }
}

}  // namespace corv
