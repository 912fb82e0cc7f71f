#include "engine/block_scheduler.h"

#include "engine/graph/worker_pool.h"

namespace corv {
namespace {

// Blocks a thread runs of one unit before it looks again which unit is furthest behind: long
// enough that claiming costs nothing, short enough that the output Block keeps moving.
constexpr int RUN_BLOCKS = 16;

}  // namespace

BlockScheduler::BlockScheduler(std::vector<UnitLinks> links, int32_t first, int32_t end,
                               int ringBlocks)
    : links_(std::move(links)),
      end_(end),
      ringBlocks_(ringBlocks),
      done_(std::make_unique<std::atomic<int32_t>[]>(links_.size())),
      owned_(links_.size(), 0) {
  for (size_t u = 0; u < links_.size(); ++u) done_[u].store(first, std::memory_order_relaxed);
  if (first >= end) finished_ = static_cast<int>(links_.size());
}

bool BlockScheduler::ready(int unit, int32_t block) const {
  if (block >= end_) return false;
  for (int p : links_[unit].inputs) {
    if (done_[p].load(std::memory_order_acquire) < block) return false;
  }
  // Block b reuses the slot of Block b - ring, which a reader reads while running the Block after.
  for (int r : links_[unit].readers) {
    if (done_[r].load(std::memory_order_acquire) < block - ringBlocks_ + 2) return false;
  }
  return true;
}

int BlockScheduler::claim() const {
  int best = -1;
  int32_t bestDone = 0;
  for (int u = 0; u < static_cast<int>(links_.size()); ++u) {
    if (owned_[u]) continue;
    const int32_t d = done_[u].load(std::memory_order_acquire);
    if ((best < 0 || d < bestDone) && ready(u, d)) {
      best = u;
      bestDone = d;
    }
  }
  return best;
}

void BlockScheduler::publish(int unit, int32_t done) {
  done_[unit].store(done, std::memory_order_release);
  // A thread that looked for work before this store may have missed it: wake it if there is now
  // something to claim. It counts itself in looking_ before it looks, and the two fences make one
  // of the two see the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (looking_.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (claim() >= 0) wake_.notify_one();
}

void BlockScheduler::work(const Step& step) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    looking_.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int unit = claim();
    while (unit < 0 && finished_ < static_cast<int>(links_.size())) {
      wake_.wait(lock);
      unit = claim();
    }
    looking_.fetch_sub(1, std::memory_order_relaxed);
    if (unit < 0) return;  // every unit is at the end

    owned_[unit] = 1;
    // More ready work than this thread takes: a sleeping thread may have it.
    if (looking_.load(std::memory_order_relaxed) > 0 && claim() >= 0) wake_.notify_one();
    lock.unlock();
    int32_t block = done_[unit].load(std::memory_order_relaxed);  // only its owner moves it
    int run = 0;
    do {
      step(unit, block);
      publish(unit, ++block);
    } while (++run < RUN_BLOCKS && ready(unit, block));
    lock.lock();
    owned_[unit] = 0;
    if (block == end_ && ++finished_ == static_cast<int>(links_.size())) wake_.notify_all();
  }
}

void BlockScheduler::run(WorkerPool* pool, int helpers, const Step& step) {
  if (pool == nullptr || helpers <= 0) {
    work(step);
    return;
  }
  pool->run(helpers, [this, &step] { work(step); });
}

}  // namespace corv
