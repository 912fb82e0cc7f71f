#include "engine/block_pipeline.h"

#include "engine/graph/track_render.h"
#include "engine/sequencer/sequencer.h"

namespace corv {

void advanceBlock(Engine& e) {
  const RenderView render = e.renderView();
  const SequencerView sequencer = e.sequencerView();
  const bool playing = !e.sequencer.stopped;  // a stopped sequencer only lets tails ring out
  beginMixBlock(render);                      // clear MixBlock, flip the SendBus, hand out inputs
  if (playing) playRow(sequencer);       // lanes, the row's controls and notes; position on a tick
  renderBlock(render, e.workers.get());  // tracks on the workers, mixed; the master track here
  if (playing) playSteps(sequencer);     // step tables at the new position
  finishMixBlock(render);                // MasterInput for the next Block; the output Block
}

void renderBlocks(Engine& engine, int count, const BlockHooks& hooks) {
  for (int b = 0; b < count; ++b) {
    if (hooks.before) hooks.before(b);
    advanceBlock(engine);
    if (hooks.after) hooks.after(b, engine.mix.mixBlock);
  }
}

}  // namespace corv
