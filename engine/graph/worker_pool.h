// The worker threads that render the non-master tracks. Worker i renders a contiguous range of
// tracks: floor(trackCount / count) each, the remainder to the last worker. Each worker has an
// auto-reset start event and done event; waits block, nothing spins.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/platform/event.h"

namespace corv {

struct Engine;

class WorkerPool {
 public:
  WorkerPool(Engine& engine, int count);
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

  Engine& engine_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<bool> stop_{false};
};

}  // namespace corv
