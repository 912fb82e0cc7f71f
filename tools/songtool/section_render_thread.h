// A render thread for `songtool play`: it renders a section's Blocks a little ahead of what the
// AudioStream plays, into a ring of exact 16-bit values, so a looping section plays without end
// and a song replaced while playing (--watch) is heard within about a second. It keeps the mix's
// floats for the level report.
//
// Threading: the render thread alone renders and writes the ring; blocksRendered() (acquire)
// makes every counted Block visible to the stream thread, which reports through played() how far
// it has played. replaceEngine() may be called from any thread. mix() is read once joined.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "player/audio_stream.h"
#include "tools/songtool/section.h"

namespace corv::songtool {

class SectionRenderThread final : public RenderSource {
 public:
  SectionRenderThread(std::unique_ptr<Engine> engine, const Section& section);
  ~SectionRenderThread() override;  // stops and joins

  // `onDone(frames)` runs on the render thread once a section that ends has been rendered.
  void start(std::function<void(int64_t frames)> onDone);
  void stop();  // ends the thread after the Block it is rendering
  // The next Block comes from `next`, started fresh at the order position being rendered (or the
  // last position of its order list, if it has fewer).
  void replaceEngine(std::unique_ptr<Engine> next);

  int32_t blocksRendered() const override { return blocks_.load(std::memory_order_acquire); }
  const float* renderStore() const override { return ring_.get(); }
  const float* frame(int32_t f) const override;
  void played(int32_t position) const override;
  const std::vector<float>& mix() const { return mix_; }

 private:
  void run(const std::function<void(int64_t)>& onDone);
  void waitForRoom(int32_t rendered);
  std::unique_ptr<SectionPlayer> takeReplacement(int orderPos);

  std::unique_ptr<Engine> engine_;
  Section section_;
  std::unique_ptr<float[]> ring_;
  std::vector<float> mix_;
  std::atomic<int32_t> blocks_{0};
  mutable std::atomic<int32_t> played_{0};  // frames the stream has taken
  mutable std::atomic<uint32_t> wakeUps_{
      0};  // changed by played() and stop(): what the thread waits on
  std::atomic<bool> stopping_{false};
  std::mutex replacementMutex_;
  std::unique_ptr<Engine> replacement_;
  std::thread thread_;
};

}  // namespace corv::songtool
