// A render thread for a live session: it renders a few Blocks at a time, only so far ahead of its
// consumer (a sound device, a page) as the lead allows, into a ring that keeps for each Block the
// output floats, the exact 16-bit values the programs store, and where it played and how loud each
// track was. A small lead keeps every change and note close to the consumer's ear; the consumer
// says how far it has taken with consumed().
//
// Threading: the thread alone renders and writes the ring. rendered() has acquire semantics: every
// slot of a counted Block is then visible; a consumer reads a Block's slot only while it is within
// the ring (rendered() - ringBlocks < b < rendered()), which the lead guarantees for every Block
// not yet consumed. consumed(), setLead() and stop() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/live/live_session.h"

namespace corv {

// What the ring keeps of a Block besides its samples.
struct LiveBlockInfo {
  bool playing = false;
  SequencerPosition at;
  int trackCount = 0;
  float trackPeak[MAX_TRACKS] = {};
  float outputPeak = 0.0f;
};

class LiveRenderThread {
 public:
  struct Options {
    int leadBlocks = 30;   // rendered ahead of the consumer (30 Blocks: 102 ms)
    int chunkBlocks = 4;   // rendered per pass: how often queued changes are taken
    int ringBlocks = 2940;  // kept (10 s); more than the largest lead
  };
  // Called on the render thread with each Block, after its slot is written (an analysis tap).
  using BlockTap = std::function<void(const LiveBlock&)>;

  LiveRenderThread(LiveSession& session, const Options& options, BlockTap tap = {});
  ~LiveRenderThread();  // stops and joins
  LiveRenderThread(const LiveRenderThread&) = delete;
  LiveRenderThread& operator=(const LiveRenderThread&) = delete;

  void start();
  void stop();  // ends the thread after the pass it is rendering

  int64_t rendered() const { return rendered_.load(std::memory_order_acquire); }
  const float* output(int64_t block) const { return slot(block); }
  const float* stored(int64_t block) const { return slot(block) + BLOCK_SAMPLES; }
  const LiveBlockInfo& info(int64_t block) const {
    return infos_[static_cast<size_t>(block % options_.ringBlocks)];
  }
  int ringBlocks() const { return options_.ringBlocks; }

  // The consumer has taken every Block before `blocks`: rendering may go on to blocks + lead.
  void consumed(int64_t blocks);
  int64_t consumedBlocks() const { return consumed_.load(std::memory_order_acquire); }
  void setLead(int blocks);
  int lead() const { return lead_.load(std::memory_order_acquire); }
  // Blocks until rendered() > block, or the thread stops; false when it stopped first.
  bool waitForBlock(int64_t block) const;

 private:
  void run();
  float* slot(int64_t block) const {
    return ring_.get() + static_cast<size_t>(block % options_.ringBlocks) * 2 * BLOCK_SAMPLES;
  }

  LiveSession& session_;
  Options options_;
  BlockTap tap_;
  std::unique_ptr<float[]> ring_;  // per Block: 300 output floats, then 300 stored values
  std::unique_ptr<LiveBlockInfo[]> infos_;
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> consumed_{0};
  std::atomic<int> lead_;
  // Changed by consumed(), setLead() and stop(): what the render thread waits on.
  std::atomic<uint32_t> wakeUps_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> progress_{0};  // each Block rendered, and the stop: what waiters wait on
  std::thread thread_;
};

}  // namespace corv
