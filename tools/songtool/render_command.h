// Renders a song stream for a number of Blocks, as the programs do, to raw float32 Blocks or to a
// 16-bit WAV converted exactly as the RenderStore stores samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/load_budget.h"

namespace corv::songtool {

enum class RenderFormat { F32, Wav };

struct RenderRequest {
  int blocks = 52920;
  int workers = 9;
  RenderFormat format = RenderFormat::F32;
  LoadBudget budget;
};

// The MixBlock of every Block in order (blocks x 300 floats). Builds the engine from the stream
// (throws StreamError when the loader rejects it, LoadBudgetError when it needs more than
// `budget`) and renders on the calling thread, which is switched to round toward zero for the
// duration and restored after.
std::vector<float> renderMixBlocks(std::span<const uint8_t> stream, int blocks, int workers,
                                   const LoadBudget& budget = {});

// Rendered Blocks as the bytes of little-endian float32 values.
std::vector<uint8_t> f32Bytes(const std::vector<float>& samples);
// Rendered Blocks as the 16-bit samples the RenderStore would hold (for writeWav).
std::vector<int16_t> storedPcm(const std::vector<float>& samples);

}  // namespace corv::songtool
