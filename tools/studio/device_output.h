// `songtool studio --device`: the studio's BlockSource played on the local sound device through
// the player's AudioStream (as `songtool play` does), instead of streamed to the page. A render
// thread keeps about 100 ms of audio rendered beyond what the stream has taken, in a ring of the
// exact 16-bit values; the stream never plays a frame that is not rendered.
// Threading: the render thread alone renders and writes the ring; blocksRendered() (acquire)
// publishes each Block to the stream thread, which reports through played() how far it took.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "player/audio_stream.h"
#include "tools/studio/block_source.h"

namespace corv::studio {

class DeviceOutput final : public RenderSource {
 public:
  // `fault` is told, on the render thread, of a fault the source reported.
  DeviceOutput(BlockSource& source, std::function<void(const Status&)> fault);
  ~DeviceOutput() override;  // stops the stream and the render thread

  // Starts rendering and playing; the device's error when none opens.
  Status start(const AudioStream::DeviceFactory& device);
  // Starts only the render thread, which keeps its lead over played() (start() does this first;
  // tests read the ring as the stream would).
  void startRendering();

  int32_t blocksRendered() const override { return blocks_.load(std::memory_order_acquire); }
  const float* renderStore() const override { return ring_.get(); }
  const float* frame(int32_t f) const override;
  void played(int32_t position) const override;

 private:
  void run();

  BlockSource& source_;
  const std::function<void(const Status&)> fault_;
  std::unique_ptr<float[]> ring_;
  std::atomic<int32_t> blocks_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable int32_t taken_ = 0;  // frames the stream has taken
  bool stopping_ = false;
  std::thread thread_;
  std::unique_ptr<AudioStream> stream_;
};

}  // namespace corv::studio
