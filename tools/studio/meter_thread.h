// The mixer's meters on a thread of their own, so that measuring never delays rendering and runs
// in the rounding mode the level report measures in. The render thread hands each Block over with
// push(): a copy of its output and track mixes into a ring (no lock, no allocation, never a
// wait); the meter thread feeds them to MixMeters in order. The studio takes a reading whenever it
// sends the page its levels.
//
// Threading: push() from one thread at a time (the render thread); take(), restartProgramme() and
// dropped() from any thread. A Block that finds the ring full (the meter thread starved for the
// ring's length) is left out of the meters and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/live/live_session.h"
#include "tools/studio/mix_meters.h"

namespace corv::studio {

class MeterThread {
 public:
  static constexpr int DEFAULT_RING_BLOCKS = 128;  // 435 ms of audio

  explicit MeterThread(int ringBlocks = DEFAULT_RING_BLOCKS);
  ~MeterThread();  // measures what was pushed, then joins
  MeterThread(const MeterThread&) = delete;
  MeterThread& operator=(const MeterThread&) = delete;

  void push(const LiveBlock& block);
  // The reading of every Block measured so far (peaks and clips since the last take).
  MixReading take();
  // The programme figures start again from the next Block measured.
  void restartProgramme();
  int64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Waits until every Block pushed so far is measured (tests, benchmarks).
  void drain();

 private:
  struct Slot;
  void run();

  const int ringBlocks_;
  std::unique_ptr<Slot[]> ring_;
  std::atomic<int64_t> pushed_{0};    // written by push()
  std::atomic<int64_t> measured_{0};  // written by the meter thread
  std::atomic<int64_t> dropped_{0};
  std::atomic<bool> stopping_{false};
  // The meter thread waits on signal_, bumped by push() while it sleeps and by the destructor.
  std::atomic<uint64_t> signal_{0};
  std::atomic<bool> sleeping_{false};

  std::mutex metersMutex_;  // the meter thread and readers; never the render thread
  MixMeters meters_;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace corv::studio
