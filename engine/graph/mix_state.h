// Mix and bus state of one song: each track's mix and own sends for the last MIX_RING_BLOCKS
// Blocks it rendered, each track's view of the SendBus it reads, MasterInput, the output Block
// (MixBlock) and FinalOutput, plus the view through which rendering works on a song's tracks.
// Threading: a track's outputs, bus view and routes are written only by the thread rendering that
// track; a reader of another track's outputs reads only Blocks its scheduler has seen finished
// (engine/block_scheduler.h), and the writer reuses a slot only once every reader is past it.
// MasterInput, MixBlock and FinalOutput belong to the thread finishing the output Block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/constants.h"
#include "engine/graph/instrument.h"
#include "engine/song/song.h"

namespace corv {

constexpr int SEND_BUSES = 8;
// Blocks of each track's outputs kept: how far a track may run ahead of the tracks and the master
// that read it. 64 Blocks of 17 tracks take 6.5 MB.
constexpr int MIX_RING_BLOCKS = 64;

// What one track rendered in one Block.
struct TrackBlockOutput {
  alignas(16) float mix[BLOCK_SAMPLES] = {};  // TrackMix
  // The track's sends, summed into the SendBus in track index order by each reader, so the result
  // never depends on thread timing.
  alignas(16) float sends[SEND_BUSES][BLOCK_FRAMES] = {};
  uint8_t sendMask = 0;  // buses written in this Block; the others are all zero
};

// Which SendBus buses a track's Instrument reads (BusInput sources 0..7) and writes (its root's
// connected sends), fixed at load.
struct BusRoutes {
  uint8_t reads = 0;
  uint8_t writes = 0;
};

struct MixState {
  std::vector<TrackBlockOutput> outputs;  // trackCount x MIX_RING_BLOCKS, set up at load
  BusRoutes routes[MAX_TRACKS] = {};
  // Tracks (bit t) whose mix and sends are left out of the sums (solo and mute); they still
  // render, so their state stays where it would have been.
  uint32_t mutedTracks = 0;
  // Track t's view of the previous Block's SendBus: the buses it reads, summed for it alone.
  alignas(16) float busInputs[MAX_TRACKS][SEND_BUSES][BLOCK_FRAMES] = {};

  alignas(16) float mixBlock[BLOCK_SAMPLES] = {};     // MixBlock: the last finished output Block
  alignas(16) float masterInput[BLOCK_SAMPLES] = {};  // MasterInput: the previous Block's mix
  const float* finalOutput = nullptr;                 // FinalOutput

  TrackBlockOutput& output(int t, int32_t block) {
    return outputs[static_cast<size_t>(t) * MIX_RING_BLOCKS + block % MIX_RING_BLOCKS];
  }
  const TrackBlockOutput& output(int t, int32_t block) const {
    return outputs[static_cast<size_t>(t) * MIX_RING_BLOCKS + block % MIX_RING_BLOCKS];
  }
};

// What rendering works on: the song it reads, the tracks' voice state (read; the onset and
// restart flags and the voice count written), the Instruments and the mix state (MAX_TRACKS
// entries each).
struct RenderView {
  const SongData& song;
  Track* tracks;
  Instrument* instruments;
  MixState& mix;
};

}  // namespace corv
