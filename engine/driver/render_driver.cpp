/*
 * Renders blocks_ Blocks through renderBlocks on its own thread. After each Block it converts the
 * output into store_ and then publishes b + 1 in blocksRendered_ with release order, so a reader
 * that acquires a count also sees those Blocks' samples. renderDone_ is set once renderDone
 * returns, the waits block on both atomics, and the destructor joins the thread.
 */
#include "engine/driver/render_driver.h"

#include <cmath>

#include "engine/base/fatal.h"
#include "engine/base/fp_mode.h"
#include "engine/block_pipeline.h"

namespace corv {

DataFaultHandler exitOnDataFault() {
  return [](const DataFault& fault) { fatalDataError(exitStatusOf(fault.kind)); };
}

float storedSampleValue(float x) {
  if (std::isnan(x)) return 0.0f;
  const double scaled = double(x) * SAMPLE_SCALE;  // exact: 24-bit mantissa times 15 bits
  // NaN and out-of-range values are settled before the int32 cast, so the cast never overflows.
  // Truncation toward zero means a scaled -1.7 stores -1, not -2.
  if (scaled >= double(SAMPLE_LIMIT)) return float(SAMPLE_LIMIT);
  if (scaled <= -double(SAMPLE_LIMIT)) return -float(SAMPLE_LIMIT);
  return static_cast<float>(static_cast<int32_t>(scaled));  // truncates toward zero
}

RenderDriver::RenderDriver(Engine& engine, int blocks)
    : engine_(engine),
      blocks_(blocks),
      store_(std::make_unique<float[]>(static_cast<size_t>(blocks) * BLOCK_SAMPLES)) {}

RenderDriver::~RenderDriver() {
  if (thread_.joinable()) thread_.join();
}

void RenderDriver::start(Callbacks callbacks) {
  thread_ = std::thread([this, cb = std::move(callbacks)] { renderThread(cb); });
}

void RenderDriver::waitDone() const {
  while (!renderDone_.load(std::memory_order_acquire)) {
    renderDone_.wait(false, std::memory_order_acquire);
  }
}

void RenderDriver::waitForBlocks(int32_t count) const {
  int32_t seen = blocksRendered_.load(std::memory_order_acquire);
  // The loop also stops when rendering has ended, since the count may stop short of `count`. The
  // last notify_all on blocksRendered_ in renderThread wakes a waiter blocked here.
  while (seen < count && !renderDone_.load(std::memory_order_acquire)) {
    blocksRendered_.wait(seen, std::memory_order_acquire);
    seen = blocksRendered_.load(std::memory_order_acquire);
  }
}

void RenderDriver::renderThread(Callbacks callbacks) {
  setEngineRounding();
  blocksRendered_.store(0, std::memory_order_release);
  if (callbacks.onStart) callbacks.onStart();
  BlockHooks hooks;
  hooks.before = callbacks.onBlock;
  hooks.after = [this](int b, const float* output) {
    float* dest = store_.get() + static_cast<size_t>(b) * BLOCK_SAMPLES;
    for (int i = 0; i < BLOCK_SAMPLES; ++i) dest[i] = storedSampleValue(output[i]);
    blocksRendered_.store(b + 1, std::memory_order_release);
    blocksRendered_.notify_all();
  };
  renderBlocks(engine_, blocks_, hooks);
  renderDone_.store(true, std::memory_order_release);
  renderDone_.notify_all();
  blocksRendered_.notify_all();
}

}  // namespace corv
