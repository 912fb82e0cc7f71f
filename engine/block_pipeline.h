// The Block pipeline: the order of one Block's work, stated once, and the loop that runs Blocks
// through it for the render driver, songtool and the player. Each stage belongs to its subsystem
// (graph: the mix stages and track rendering; sequencer: row work and step tables).
// Threading: runs on one thread (the render thread), which drives the engine's worker pool.
#pragma once

#include <functional>

#include "engine/engine.h"

namespace corv {

// One Block: afterwards MixBlock (engine.mix.mixBlock) holds the finished stereo output Block.
void advanceBlock(Engine& engine);

struct BlockHooks {
  std::function<void(int block)> before;                      // before Block b is rendered
  std::function<void(int block, const float* output)> after;  // with its 300-float output Block
};

// Runs Blocks 0 .. count - 1 through advanceBlock on the calling thread, with the hooks around
// each. The caller sets the thread's rounding mode.
void renderBlocks(Engine& engine, int count, const BlockHooks& hooks);

}  // namespace corv
