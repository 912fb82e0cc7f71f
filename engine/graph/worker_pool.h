// The render workers: `count` threads that each run the pool's job once per runBlock, with their
// own index, between an auto-reset start event and done event. Waits block, nothing spins. The
// pool knows nothing of tracks: the job (renderWorkerShare for the engine) decides the work.
// Threading: runBlock is called by one thread (the render thread); the events' mutexes order that
// thread's writes before the job's reads and the job's writes before runBlock returns.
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
  // job(worker, count) runs on worker thread `worker` (0 .. count - 1) in every runBlock.
  using Job = std::function<void(int worker, int count)>;

  WorkerPool(int count, Job job);
  ~WorkerPool();  // ends and joins the workers
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Signals every start event and waits for every done event.
  void runBlock();
  int count() const { return static_cast<int>(workers_.size()); }

 private:
  struct Worker {
    Event start;
    Event done;
    std::thread thread;
  };
  void workerMain(int i);

  Job job_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> stop_{false};
};

}  // namespace corv
