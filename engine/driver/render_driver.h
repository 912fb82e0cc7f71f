// The render driver: a render thread that runs 52,920 Blocks through the Block pipeline
// (engine/block_pipeline.h) and stores every Block as exact 16-bit values in the RenderStore.
// The render thread and the engine's awake workers render; whichever of them finishes an output
// Block stores it, in Block order. Progress is published through atomics with release ordering;
// readers wait by blocking (std::atomic::wait), never by spinning.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "engine/base/constants.h"
#include "engine/engine.h"

namespace corv {

// The programs' answer to a data fault of the song: flush what was printed and end the process
// with the fault's exit status (-1, -20), whatever thread met it.
DataFaultHandler exitOnDataFault();

// The 16-bit value a MixBlock sample stores: x * 32767 in double, truncated toward zero, clamped
// to +-32767; a NaN stores 0.
float storedSampleValue(float x);

class RenderDriver {
 public:
  struct Callbacks {
    std::function<void()> onStart;  // on the render thread, before the first Block
    // Before Block b's output is made, in Block order, on whichever rendering thread makes it.
    std::function<void(int block)> onBlock;
  };

  // `blocks` is normally SONG_BLOCKS; tests render fewer.
  explicit RenderDriver(Engine& engine, int blocks = SONG_BLOCKS);
  ~RenderDriver();  // joins the render thread
  RenderDriver(const RenderDriver&) = delete;
  RenderDriver& operator=(const RenderDriver&) = delete;

  void start(Callbacks callbacks = {});
  void waitDone() const;
  void waitForBlocks(int32_t count) const;  // until blocksRendered >= count (or done)

  int32_t blocksRendered() const { return blocksRendered_.load(std::memory_order_acquire); }
  bool renderDone() const { return renderDone_.load(std::memory_order_acquire); }
  int blocks() const { return blocks_; }

  // Frame f is renderStore()[2f] (left) and [2f + 1] (right): exact integer values.
  const float* renderStore() const { return store_.get(); }

 private:
  void renderThread(Callbacks callbacks);

  Engine& engine_;
  int blocks_;
  std::unique_ptr<float[]> store_;
  std::atomic<int32_t> blocksRendered_{0};
  std::atomic<bool> renderDone_{false};
  std::thread thread_;
};

}  // namespace corv
