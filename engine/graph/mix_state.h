// Mix and bus state of one song: each track's mix and own sends for the last MIX_RING_BLOCKS
// Blocks it rendered, each track's view of the SendBus it reads, MasterInput, the output Block
// (MixBlock) and FinalOutput, plus the view through which rendering works on a song's tracks.
// Threading: a track's outputs, bus view and routes are written only by the thread rendering that
// track; a reader of another track's outputs reads only Blocks its scheduler has seen finished
// (engine/block_scheduler.h), and the writer reuses a slot only once every reader is past it.
// MasterInput, MixBlock and FinalOutput belong to the thread finishing the output Block.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/base/constants.h"
#include "engine/graph/instrument.h"
#include "engine/song/song.h"

namespace corv {

constexpr int SEND_BUSES = 8;
// Blocks of each track's outputs kept: how far a track may run ahead of the tracks and the master
// that read it.
constexpr int MIX_RING_BLOCKS = 64;

// Which SendBus buses a track's Instrument reads (BusInput sources 0..7) and writes (its root's
// connected sends), fixed at load.
struct BusRoutes {
  uint8_t reads = 0;
  uint8_t writes = 0;
};

// Zeroed storage from calloc: the pages of a bus that no track writes are never touched, so they
// never become resident.
struct CallocFree {
  void operator()(float* p) const { std::free(p); }
};
using ZeroedFloats = std::unique_ptr<float[], CallocFree>;

struct MixState {
  // Each track's outputs of its last MIX_RING_BLOCKS Blocks, set up at load (prepareMix): its mix
  // (TrackMix, 300 floats) and its sends (150 floats per bus), with the buses each Block wrote.
  // Readers sum the sends in track index order, so the result never depends on thread timing.
  ZeroedFloats mixes;              // [track][slot][300]
  ZeroedFloats sends;              // [track][bus][slot][150]
  std::vector<uint8_t> sendMasks;  // [track][slot]; a bus not in the mask is all zero
  BusRoutes routes[MAX_TRACKS] = {};
  // Tracks (bit t) whose mix and sends are left out of the sums (solo and mute); they still
  // render, so their state stays where it would have been.
  uint32_t mutedTracks = 0;
  // Track t's view of the previous Block's SendBus: the buses it reads, summed for it alone.
  alignas(16) float busInputs[MAX_TRACKS][SEND_BUSES][BLOCK_FRAMES] = {};

  alignas(16) float mixBlock[BLOCK_SAMPLES] = {};     // MixBlock: the last finished output Block
  alignas(16) float masterInput[BLOCK_SAMPLES] = {};  // MasterInput: the previous Block's mix
  const float* finalOutput = nullptr;                 // FinalOutput

  static size_t slot(int t, int32_t block) {
    return static_cast<size_t>(t) * MIX_RING_BLOCKS + block % MIX_RING_BLOCKS;
  }
  float* trackMix(int t, int32_t block) const {
    return mixes.get() + slot(t, block) * BLOCK_SAMPLES;
  }
  static size_t sendSlot(int t, int bus, int32_t block) {
    return (static_cast<size_t>(t) * SEND_BUSES + bus) * MIX_RING_BLOCKS + block % MIX_RING_BLOCKS;
  }
  float* trackSends(int t, int bus, int32_t block) const {
    return sends.get() + sendSlot(t, bus, block) * BLOCK_FRAMES;
  }
  uint8_t& sendMask(int t, int32_t block) { return sendMasks[slot(t, block)]; }
  uint8_t sendMask(int t, int32_t block) const { return sendMasks[slot(t, block)]; }
};

// Bytes of the output rings of `tracks` tracks (what prepareMix allocates).
constexpr uint64_t mixRingBytes(uint64_t tracks) {
  return tracks * MIX_RING_BLOCKS *
         (sizeof(float) * (BLOCK_SAMPLES + SEND_BUSES * BLOCK_FRAMES) + 1);
}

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
