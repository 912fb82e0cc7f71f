// A stream's first Blocks rendered into memory, as the programs render them: what the song tools
// and the golden test compare and measure.
// Threading: runs on the calling thread (switched to round toward zero for the call and restored
// after) and the engine's workers; each call builds an Engine of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/status.h"
#include "engine/load_budget.h"

namespace corv {

// The output Blocks 0..blocks-1 (blocks x 300 floats), rendered with `workers` workers, or
// loadSong's error when the stream does not load (rejected, over `budget`, out of memory).
Result<std::vector<float>> renderMixBlocks(std::span<const uint8_t> stream, int blocks, int workers,
                                           const LoadBudget& budget = {});

}  // namespace corv
