// The Block pipeline: the order of one Block's work, stated once, and the loop that runs Blocks
// through it for the render driver, songtool and the player. A Block is one unit of work per
// non-master track (its row, its voices, its step table) and one for the master track and the
// output Block; each stage belongs to its subsystem (sequencer: row work and step tables; graph:
// bus views, track rendering, the master's input and the output). The units of different tracks
// share nothing but the finished Blocks they read, so renderBlocks lets tracks run ahead of the
// output as far as those allow (engine/block_scheduler.h).
// Threading: advanceBlock runs on the calling thread; renderBlocks on the calling thread and the
// engine's awake workers. Hooks run on whichever of them finishes the output Block, in Block order.
#pragma once

#include <functional>

#include "engine/engine.h"

namespace corv {

struct BlockHooks {
  std::function<void(int block)> before;                      // before Block b's output is made
  std::function<void(int block, const float* output)> after;  // with its 300-float output Block
};

// One Block, every unit in order on the calling thread: afterwards MixBlock (engine.mix.mixBlock)
// holds the finished stereo output Block.
void advanceBlock(Engine& engine);

// Runs the next `count` Blocks (engine.blocksDone onwards) with the hooks around each output
// Block. The caller sets the thread's rounding mode.
void renderBlocks(Engine& engine, int count, const BlockHooks& hooks);

}  // namespace corv
