// The render workers: `count` threads that sleep until run() hands them a task. run() wakes as
// many as it is asked to, runs the task on the calling thread too and returns once every woken
// worker has finished it; the others sleep on. Waits block, nothing spins. The pool knows nothing
// of tracks: the task (the Block scheduler's work loop for the engine) decides the work.
// Threading: run is called by one thread at a time; the events' mutexes order that thread's
// writes before the task's reads and the task's writes before run returns.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/base/event.h"

namespace corv {

constexpr int WORKER_COUNT = 9;

class WorkerPool {
 public:
  // Each worker thread sets the engine's rounding mode as its first action.
  explicit WorkerPool(int count);
  ~WorkerPool();  // ends and joins the workers
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task() on workers 0 .. helpers - 1 (at most count()) and on the calling thread, and
  // returns when all of them have returned.
  void run(int helpers, const std::function<void()>& task);
  int count() const { return static_cast<int>(workers_.size()); }

 private:
  struct Worker {
    Event start;
    Event done;
    std::thread thread;
  };
  void workerMain(int i);

  const std::function<void()>* task_ = nullptr;  // set before the start events, read after them
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> stop_{false};
};

}  // namespace corv
