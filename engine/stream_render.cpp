/*
 * Loads a stream into a new Engine and renders its first blocks, copying each block's output into
 * one flat vector.
 */
#include "engine/stream_render.h"

#include <cstring>
#include <memory>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/block_pipeline.h"
#include "engine/engine.h"

namespace corv {

Result<std::vector<float>> renderMixBlocks(std::span<const uint8_t> stream, int blocks, int workers,
                                           const LoadBudget& budget) {
  // Loading and rendering are engine arithmetic: round toward zero, as on the programs' threads.
  ScopedEngineRounding rounding;
  initSignalBuffers();
  LoadOptions options;
  options.workerCount = workers;
  options.budget = budget;
  auto loaded = loadSong(stream, options);
  // A load failure returns its Status before any output is allocated.
  if (!loaded) return loaded.status();
  Engine& engine = **loaded;
  std::vector<float> out(static_cast<size_t>(blocks) * BLOCK_SAMPLES);
  BlockHooks hooks;
  // Block b lands at offset b × BLOCK_SAMPLES, so the blocks sit in order.
  hooks.after = [&out](int b, const float* output) {
    std::memcpy(out.data() + static_cast<size_t>(b) * BLOCK_SAMPLES, output,
                sizeof(float) * BLOCK_SAMPLES);
  };
  renderBlocks(engine, blocks, hooks);
  return out;
}

}  // namespace corv
