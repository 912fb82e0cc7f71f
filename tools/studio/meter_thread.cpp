/*
 * A single-producer ring carries render-thread Blocks to a meter thread that feeds MixMeters.
 * push() copies a Block into slot pushed_ % ringBlocks_ and publishes it by advancing pushed_.
 * run() measures every slot below pushed_ under metersMutex_, then advances measured_, which frees
 * those slots for push() and wakes drain(). The meter thread announces through sleeping_ before it
 * waits on signal_, so push() makes a wake-up call only then. The destructor sets stopping_ and
 * bumps signal_.
 */
#include "tools/studio/meter_thread.h"

#include <algorithm>
#include <cfenv>
#include <cstring>

#include "engine/base/constants.h"

namespace corv::studio {

// One LiveBlock copied into storage the ring owns: fixed-size arrays, so push() never allocates;
// only the first trackCount entries of trackPeak and trackMix hold data.
struct MeterThread::Slot {
  int64_t index = 0;
  bool playing = false;
  bool started = false;
  SequencerPosition at;
  int trackCount = 0;
  float output[BLOCK_SAMPLES];
  float trackPeak[MAX_TRACKS];
  float trackMix[MAX_TRACKS][BLOCK_SAMPLES];
};

// The ring has at least 1 slot so that the modulo and the full test work. thread_ is the last
// member, so run() starts only after the ring and the atomics exist.
MeterThread::MeterThread(int ringBlocks)
    : ringBlocks_(std::max(ringBlocks, 1)),
      ring_(std::make_unique<Slot[]>(static_cast<size_t>(ringBlocks_))),
      thread_([this] { run(); }) {}

MeterThread::~MeterThread() {
  // A sleeping meter thread wakes and finds nothing pushed, so it returns on stopping_. A thread
  // still measuring first finishes what was pushed, then sees stopping_.
  stopping_.store(true, std::memory_order_seq_cst);
  signal_.fetch_add(1, std::memory_order_seq_cst);
  signal_.notify_one();
  thread_.join();
}

void MeterThread::push(const LiveBlock& block) {
  const int64_t p = pushed_.load(std::memory_order_relaxed);
  // The ring is full when ringBlocks_ Blocks are pushed but not yet measured. With 128 slots,
  // pushed 200 and measured 72, the Block is dropped.
  if (p - measured_.load(std::memory_order_acquire) >= ringBlocks_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Slot& s = ring_[static_cast<size_t>(p % ringBlocks_)];
  s.index = block.index;
  s.playing = block.playing;
  s.started = block.started;
  s.at = block.at;
  // The clamp keeps a bad count from indexing past MAX_TRACKS; -1 becomes 0.
  s.trackCount = std::clamp(block.trackCount, 0, MAX_TRACKS);
  std::memcpy(s.output, block.output, sizeof s.output);
  for (int t = 0; t < s.trackCount; ++t) {
    s.trackPeak[t] = block.trackPeak[t];
    // A track without a mix is copied as silence.
    if (block.trackMix[t] != nullptr) {
      std::memcpy(s.trackMix[t], block.trackMix[t], sizeof s.trackMix[t]);
    } else {
      std::fill(std::begin(s.trackMix[t]), std::end(s.trackMix[t]), 0.0f);
    }
  }
  // The slot is fully written before this store, which pairs with the acquire load in run().
  pushed_.store(p + 1, std::memory_order_seq_cst);
  // A wake-up (a system call) only when the meter thread sleeps: it says so before it looks at
  // pushed_ a last time, and both sides order these accesses sequentially.
  if (sleeping_.load(std::memory_order_seq_cst)) {
    signal_.fetch_add(1, std::memory_order_seq_cst);
    signal_.notify_one();
  }
}

void MeterThread::run() {
  // The level report's figures are computed rounding to nearest, whatever the creating thread set.
  std::fesetround(FE_TONEAREST);
  int64_t m = 0;
  for (;;) {
    int64_t p = pushed_.load(std::memory_order_acquire);
    // No work: read signal_ first, announce sleeping, then look at pushed_ again. A push landing
    // in between is either seen here, or it sees sleeping_ and bumps signal_, so wait(seen)
    // returns at once.
    if (p == m) {
      const uint64_t seen = signal_.load(std::memory_order_seq_cst);
      sleeping_.store(true, std::memory_order_seq_cst);
      p = pushed_.load(std::memory_order_seq_cst);
      if (p == m) {
        if (stopping_.load(std::memory_order_seq_cst)) return;
        signal_.wait(seen, std::memory_order_seq_cst);
      }
      sleeping_.store(false, std::memory_order_relaxed);
      continue;
    }
    {
      const std::lock_guard<std::mutex> lock(metersMutex_);
      for (; m < p; ++m) {
        const Slot& s = ring_[static_cast<size_t>(m % ringBlocks_)];
        LiveBlock b;
        b.index = s.index;
        b.playing = s.playing;
        b.started = s.started;
        b.at = s.at;
        // These pointers point into the slot. push() cannot reuse the slot until measured_ passes
        // it, which happens only after this loop.
        b.output = s.output;
        b.trackCount = s.trackCount;
        for (int t = 0; t < s.trackCount; ++t) {
          b.trackMix[t] = s.trackMix[t];
          b.trackPeak[t] = s.trackPeak[t];
        }
        meters_.add(b);
      }
    }
    // Frees the measured slots for push() and wakes drain().
    measured_.store(m, std::memory_order_release);
    measured_.notify_all();
  }
}

MixReading MeterThread::take() {
  const std::lock_guard<std::mutex> lock(metersMutex_);
  return meters_.read();
}

void MeterThread::restartProgramme() {
  const std::lock_guard<std::mutex> lock(metersMutex_);
  meters_.restartProgramme();
}

void MeterThread::drain() {
  // Only Blocks pushed before this call are waited for.
  const int64_t target = pushed_.load(std::memory_order_acquire);
  for (int64_t m = measured_.load(std::memory_order_acquire); m < target;
       m = measured_.load(std::memory_order_acquire)) {
    measured_.wait(m, std::memory_order_acquire);
  }
}

}  // namespace corv::studio
