/*
 * Keeps a render thread a bounded number of Blocks ahead of its consumer. run() waits until
 * consumed_ + lead_ passes the next Block, renders a chunk through the session, and for each Block
 * fills its ring slot and info before publishing rendered_ and bumping progress_. consumed(),
 * setLead() and stop() bump wakeUps_ to wake the renderer, and waitForBlock() sleeps on progress_.
 */
#include "engine/live/live_render_thread.h"

#include <algorithm>
#include <cmath>

#include "engine/base/fp_mode.h"
#include "engine/driver/render_driver.h"

namespace corv {

// The lead starts at no more than half the ring, the same bound setLead keeps; e.g. leadBlocks 30
// with ringBlocks 2940 gives 30.
LiveRenderThread::LiveRenderThread(LiveSession& session, const Options& options, BlockTap tap)
    : session_(session),
      options_(options),
      tap_(std::move(tap)),
      ring_(std::make_unique<float[]>(static_cast<size_t>(options.ringBlocks) * 2 *
                                      BLOCK_SAMPLES)),
      infos_(std::make_unique<LiveBlockInfo[]>(static_cast<size_t>(options.ringBlocks))),
      lead_(std::min(options.leadBlocks, options.ringBlocks / 2)) {}

LiveRenderThread::~LiveRenderThread() { stop(); }

void LiveRenderThread::start() {
  thread_ = std::thread([this] { run(); });
}

void LiveRenderThread::stop() {
  stopping_.store(true, std::memory_order_release);
  wakeUps_.fetch_add(1, std::memory_order_acq_rel);
  wakeUps_.notify_all();
  progress_.fetch_add(1, std::memory_order_acq_rel);
  progress_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LiveRenderThread::consumed(int64_t blocks) {
  int64_t seen = consumed_.load(std::memory_order_acquire);
  // consumed_ only rises: a smaller or repeated count leaves it as it is, and a failed weak CAS
  // reloads `seen` and tries again.
  while (blocks > seen && !consumed_.compare_exchange_weak(seen, blocks)) {
  }
  wakeUps_.fetch_add(1, std::memory_order_acq_rel);
  wakeUps_.notify_all();
}

void LiveRenderThread::setLead(int blocks) {
  lead_.store(std::clamp(blocks, 1, options_.ringBlocks / 2), std::memory_order_release);
  wakeUps_.fetch_add(1, std::memory_order_acq_rel);
  wakeUps_.notify_all();
}

bool LiveRenderThread::waitForBlock(int64_t block) const {
  for (;;) {
    // progress_ is read before rendered_ and stopping_, so a Block published between the checks
    // and the wait changes progress_ and the wait returns at once rather than missing it.
    const uint32_t seen = progress_.load(std::memory_order_acquire);
    if (rendered_.load(std::memory_order_acquire) > block) return true;
    if (stopping_.load(std::memory_order_acquire)) return false;
    progress_.wait(seen, std::memory_order_acquire);
  }
}

void LiveRenderThread::run() {
  setEngineRounding();
  int64_t next = 0;
  for (;;) {
    // Wait while the lead is full; every consumed(), setLead() or stop() wakes the thread.
    for (;;) {
      // wakeUps_ is read before the checks for the same reason; e.g. consumed 10, lead 30 and next
      // 40 give room 0, so the thread waits.
      const uint32_t seen = wakeUps_.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_acquire)) return;
      const int64_t room = consumed_.load(std::memory_order_acquire) +
                           lead_.load(std::memory_order_acquire) - next;
      if (room > 0) break;
      wakeUps_.wait(seen, std::memory_order_acquire);
    }
    session_.render(options_.chunkBlocks, [&](const LiveBlock& b) {
      float* s = slot(next);
      std::copy(b.output, b.output + BLOCK_SAMPLES, s);
      // The slot's second half holds each output sample passed through storedSampleValue.
      for (int i = 0; i < BLOCK_SAMPLES; ++i) s[BLOCK_SAMPLES + i] = storedSampleValue(b.output[i]);
      LiveBlockInfo& info = infos_[static_cast<size_t>(next % options_.ringBlocks)];
      info.playing = b.playing;
      info.at = b.at;
      info.trackCount = b.trackCount;
      std::copy(std::begin(b.trackPeak), std::end(b.trackPeak), info.trackPeak);
      float peak = 0.0f;
      for (int i = 0; i < BLOCK_SAMPLES; ++i) peak = std::max(peak, std::abs(b.output[i]));
      info.outputPeak = peak;
      if (tap_) tap_(b);
      // rendered_ is stored with release only after the slot and info are written, so a reader
      // that sees the count also sees them.
      rendered_.store(++next, std::memory_order_release);
      progress_.fetch_add(1, std::memory_order_acq_rel);
      progress_.notify_all();
    });
  }
}

}  // namespace corv
