#include "engine/block_pipeline.h"

#include <algorithm>

#include "engine/block_scheduler.h"
#include "engine/graph/track_render.h"
#include "engine/sequencer/sequencer.h"
#include "engine/sequencer/timing.h"

namespace corv {
namespace {

// Track t's share of Block b. Its data: its own sequencer state and clock, and the previous
// Block's sends of the tracks whose buses it reads (MasterInput for the master track).
void advanceTrack(Engine& e, int t, int32_t b, DenormalMode denormals) {
  const RenderView render = e.renderView();
  const SequencerView sequencer = e.sequencerView();
  TrackClock& clock = e.sequencer.clocks[t];
  const bool playing = !e.sequencer.stopped;  // a stopped sequencer only lets tails ring out
  BlockTiming timing;
  if (playing) timing = stepTiming(e.song, e.tracks, clock.position, clock.ticksPerRow);
  readBuses(render, t, b);                            // graph: the previous Block's buses it reads
  if (playing) playTrackRow(sequencer, t, timing);    // sequencer: lanes, row controls, notes
  renderTrack(render, t, b, denormals);               // graph: its voices into its mix and sends
  if (playing) playTrackSteps(sequencer, t, timing);  // sequencer: its step table, new position
}

// Block b's master track and output Block, once every other track has rendered Block b - 1.
void finishBlock(Engine& e, int32_t b, const BlockHooks& hooks) {
  const RenderView render = e.renderView();
  if (hooks.before) hooks.before(b);
  mixMasterInput(render, b);  // graph: the other tracks' mix of Block b - 1, heard by the master
  if (e.song.hasMaster()) advanceTrack(e, e.song.song.masterTrack, b, DenormalMode::Keep);
  finishOutput(render);  // graph: MixBlock = FinalOutput
  if (!e.sequencer.stopped) {
    stepTiming(e.song, e.tracks, e.sequencer.position, e.sequencer.ticksPerRow);
  }
  e.blocksDone = b + 1;
  if (hooks.after) hooks.after(b, e.mix.mixBlock);
}

// The units of a Block: one per non-master track, then the output (with the master track), and
// which read which: a bus reader the previous Block of every track writing a bus it reads, the
// master the previous Block of every other track (its mix).
struct BlockUnits {
  std::vector<int> tracks;  // the track of each unit before the output unit
  std::vector<UnitLinks> links;
  int output() const { return static_cast<int>(tracks.size()); }
};

BlockUnits blockUnits(const Engine& e) {
  BlockUnits units;
  const int count = e.song.song.trackCount;
  const int master = e.song.hasMaster() ? e.song.song.masterTrack : -1;
  std::vector<int> unitOf(count);
  for (int t = 0; t < count; ++t) {
    if (t == master) continue;
    unitOf[t] = units.output();
    units.tracks.push_back(t);
  }
  if (master >= 0) unitOf[master] = units.output();
  units.links.resize(units.tracks.size() + 1);

  auto link = [&](int from, int to) {
    if (from == to) return;
    std::vector<int>& inputs = units.links[to].inputs;
    if (std::find(inputs.begin(), inputs.end(), from) != inputs.end()) return;
    inputs.push_back(from);
    units.links[from].readers.push_back(to);
  };
  for (int reader = 0; reader < count; ++reader) {
    for (int writer = 0; writer < count; ++writer) {
      if (e.mix.routes[writer].writes & e.mix.routes[reader].reads) {
        link(unitOf[writer], unitOf[reader]);
      }
    }
  }
  if (master >= 0) {
    for (int t : units.tracks) link(unitOf[t], units.output());
  }
  return units;
}

// Non-master tracks flush the Reverb's denormals as workers did when the engine has workers.
DenormalMode trackDenormals(const Engine& e) {
  return e.workers ? DenormalMode::Flush : DenormalMode::Keep;
}

// Between calls every track stands at the song's position; a caller may have moved it (a section
// played in a loop), so every track's clock starts from it.
void startClocks(Engine& e) {
  for (int t = 0; t < e.song.song.trackCount; ++t) {
    e.sequencer.clocks[t] = TrackClock{e.sequencer.position, e.sequencer.ticksPerRow};
  }
}

}  // namespace

void advanceBlock(Engine& e) {
  startClocks(e);
  const int32_t b = e.blocksDone;
  const BlockUnits units = blockUnits(e);
  for (int t : units.tracks) advanceTrack(e, t, b, trackDenormals(e));
  finishBlock(e, b, BlockHooks{});
}

void renderBlocks(Engine& e, int count, const BlockHooks& hooks) {
  startClocks(e);
  BlockUnits units = blockUnits(e);
  const int output = units.output();
  const DenormalMode denormals = trackDenormals(e);
  BlockScheduler scheduler(std::move(units.links), e.blocksDone, e.blocksDone + count,
                           MIX_RING_BLOCKS);
  scheduler.run(e.workers.get(), e.awakeThreads - 1, [&](int unit, int32_t b) {
    if (unit == output) {
      finishBlock(e, b, hooks);
    } else {
      advanceTrack(e, units.tracks[unit], b, denormals);
    }
  });
}

}  // namespace corv
