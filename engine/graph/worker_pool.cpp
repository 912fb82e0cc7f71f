#include "engine/graph/worker_pool.h"

#include "engine/base/fp_mode.h"

namespace corv {

WorkerPool::WorkerPool(int count, Job job) : job_(std::move(job)) {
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

void WorkerPool::runBlock() {
  for (auto& w : workers_) w->start.set();
  for (auto& w : workers_) w->done.wait();
}

void WorkerPool::workerMain(int i) {
  setEngineRounding();
  Worker& self = *workers_[i];
  const int count = static_cast<int>(workers_.size());
  for (;;) {
    self.start.wait();
    if (stop_.load(std::memory_order_acquire)) return;
    job_(i, count);
    self.done.set();
  }
}

}  // namespace corv
