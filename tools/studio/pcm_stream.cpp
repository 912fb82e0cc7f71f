/*
 * A streaming thread renders chunks from a BlockSource into a PcmChunkBuilder and sends them while
 * the frames in flight, sent_ - played_, stay below leadFrames. played() advances played_ and
 * wakes the thread. sent_, played_ and stopping_ are shared under mutex_. start() spawns the
 * thread; the destructor stops it and joins it.
 */
#include "tools/studio/pcm_stream.h"

#include <string>

#include "engine/base/fp_mode.h"
#include "tools/studio/pcm_chunk.h"

namespace corv::studio {

PcmStream::PcmStream(BlockSource& source, Callbacks callbacks, PcmStreamOptions options)
    : source_(source), callbacks_(std::move(callbacks)), options_(options) {}

PcmStream::~PcmStream() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PcmStream::start() {
  thread_ = std::thread([this] { run(); });
}

Status PcmStream::played(int64_t frame) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The report may not go back or pass what was sent. With sent_ 3000, a report of 3600 is
    // refused.
    if (frame < played_) {
      return Status::invalid("played frame " + std::to_string(frame) + " is before the " +
                             std::to_string(played_) + " already reported");
    }
    if (frame > sent_) {
      return Status::invalid("played frame " + std::to_string(frame) + " is beyond the " +
                             std::to_string(sent_) + " frames sent");
    }
    played_ = frame;
  }
  wake_.notify_all();
  return Status();
}

int64_t PcmStream::sentFrames() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

int64_t PcmStream::playedFrames() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

void PcmStream::run() {
  // The source renders on this thread, so the engine's rounding mode is set here.
  setEngineRounding();
  PcmChunkBuilder chunk;
  bool wasPlaying = false;
  for (;;) {
    int64_t from = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // With a lead of 2700 and 600-frame chunks: sent 3000 and played 0 waits; played 600 leaves
      // 2400 in flight, so a chunk is rendered.
      wake_.wait(lock, [this] { return stopping_ || sent_ - played_ < options_.leadFrames; });
      if (stopping_) return;
      from = sent_;
    }
    chunk.begin(from);
    // A fault is reported, but the chunk is still counted and sent.
    if (Status s = source_.render(options_.chunkBlocks, chunk); !s.ok() && callbacks_.fault) {
      callbacks_.fault(s);
    }
    {
      // Counted before it is sent: the page may report it played before send() returns.
      const std::lock_guard<std::mutex> lock(mutex_);
      sent_ = from + chunk.frames();
    }
    // A gone connection ends the thread; the destructor still joins it.
    if (!callbacks_.send(chunk.finish())) return;
    // Fires once, when the last Block of a chunk stops playing after the previous chunk's was
    // playing.
    if (wasPlaying && !chunk.lastPlaying() && callbacks_.stopped) callbacks_.stopped();
    wasPlaying = chunk.lastPlaying();
  }
}

}  // namespace corv::studio
