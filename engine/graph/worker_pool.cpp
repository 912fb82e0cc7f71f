// The render workers: each waits on its start event, renders its fixed range of non-master tracks
// and signals its done event. The events' mutexes order the sequencer's writes before the workers'
// reads and the workers' writes before the render thread's mixing.
#include "engine/graph/worker_pool.h"

#include "engine/engine.h"
#include "engine/graph/track_render.h"
#include "engine/platform/fp_mode.h"

namespace corv {

WorkerPool::WorkerPool(Engine& engine, int count) : engine_(engine) {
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
  markWorkerThread(true);
  Worker& self = *workers_[i];
  const int count = static_cast<int>(workers_.size());
  for (;;) {
    self.start.wait();
    if (stop_.load(std::memory_order_acquire)) return;
    // The range is read per Block: the track count is fixed once loading is done.
    const int trackCount = engine_.song.trackCount;
    const int q = trackCount / count;
    const int first = i * q;
    const int last = i == count - 1 ? trackCount : (i + 1) * q;
    for (int t = first; t < last; ++t) {
      if (t != engine_.song.masterTrack) renderTrack(engine_, t);
    }
    self.done.set();
  }
}

}  // namespace corv
