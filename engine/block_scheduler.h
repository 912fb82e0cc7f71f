// Runs units of per-Block work in the order their data allow instead of Block by Block: a unit (a
// track's Block, or the master's and the output's) runs Block b once every unit it reads has
// finished Block b - 1, and no further ahead of the units that read it than their outputs are kept
// (the ring of `ringBlocks`). Threads claim a ready unit, furthest behind first, and run it for a
// stretch of Blocks; a thread with nothing to claim blocks until another's progress frees work.
// Which thread runs which Block never changes what a Block computes, only when.
// Threading: run() is called by one thread; the step function runs on it and on the pool's
// helpers, one thread per unit at a time, each unit's Blocks in order. A unit's progress is
// published with release and read with acquire before its outputs are read or overwritten.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corv {

class WorkerPool;

struct UnitLinks {
  std::vector<int> inputs;   // units whose previous Block this unit reads
  std::vector<int> readers;  // units that read this unit's Blocks
};

class BlockScheduler {
 public:
  using Step = std::function<void(int unit, int32_t block)>;

  // Every unit has finished the Blocks before `first`; run() takes them all to `end` (excluded).
  BlockScheduler(std::vector<UnitLinks> links, int32_t first, int32_t end, int ringBlocks);

  // Runs the work on the calling thread and on `helpers` workers of `pool` (none when null).
  void run(WorkerPool* pool, int helpers, const Step& step);

 private:
  bool ready(int unit, int32_t block) const;
  int claim() const;  // with the lock held: the ready, unowned unit furthest behind, or -1
  void publish(int unit, int32_t done);
  void work(const Step& step);

  std::vector<UnitLinks> links_;
  int32_t end_;
  int ringBlocks_;
  std::unique_ptr<std::atomic<int32_t>[]> done_;  // Blocks each unit has finished
  std::vector<char> owned_;                       // guarded by mutex_
  int finished_ = 0;                              // units at end_; guarded by mutex_
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> looking_{0};  // threads claiming or asleep: a publisher then checks for work
};

}  // namespace corv
