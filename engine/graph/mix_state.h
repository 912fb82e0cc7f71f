// Mix and bus state of one song: the SendBus halves, each track's TrackMix and own sends, MixBlock,
// MasterInput and FinalOutput, plus the view through which rendering works on a song's tracks.
// Threading: a worker writes only its tracks' TrackMix and sends; everything else is written by
// the render thread while no worker runs.
#pragma once

#include <cstdint>

#include "engine/base/constants.h"
#include "engine/graph/instrument.h"
#include "engine/song/song.h"

namespace corv {

constexpr int SEND_BUSES = 8;

struct SendBus {
  alignas(16) float buses[2][SEND_BUSES][BLOCK_FRAMES] = {};
  int32_t half = 0;  // the half this Block writes; the other holds the previous Block's sends
};

struct MixState {
  SendBus sendBus;
  // Each track's sends of the current Block, summed into the SendBus in track index order once the
  // workers are done, so the result never depends on thread timing.
  alignas(16) float trackSends[MAX_TRACKS][SEND_BUSES][BLOCK_FRAMES] = {};
  uint8_t trackSendMask[MAX_TRACKS] = {};
  alignas(16) float trackMix[MAX_TRACKS][BLOCK_SAMPLES] = {};  // TrackMix
  // Tracks (bit t) whose mix and sends are left out of the sums (solo and mute); they still
  // render, so their state stays where it would have been.
  uint32_t mutedTracks = 0;

  alignas(16) float mixBlock[BLOCK_SAMPLES] = {};     // MixBlock
  alignas(16) float masterInput[BLOCK_SAMPLES] = {};  // MasterInput
  const float* finalOutput = nullptr;                 // FinalOutput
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
