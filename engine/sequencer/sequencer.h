// The tick sequencer: once per Block it applies the current row to the tracks' voice state and
// advances tick, row and order position (playRow); after rendering it plays the step tables at the
// new position (playSteps). The Block's order of work is stated by advanceBlock (engine/).
// Runs on the render thread only, while no worker renders (initTracks: main thread, at load).
#pragma once

#include <cstdint>

#include "engine/sequencer/sequencer_state.h"
#include "engine/sequencer/timing.h"

namespace corv {

// Frequency of note number n: 440 x 2^((n - 58) x 1/12), stored as float.
float noteFrequency(int n);

// Track t's row work of the Block `timing` describes: its lanes, the row's controls and notes.
void playTrackRow(const SequencerView& v, int t, const BlockTiming& timing);
// Track t's step table at the position the Block moved to (after rendering).
void playTrackSteps(const SequencerView& v, int t, const BlockTiming& timing);

int32_t countArpSteps(const SequencerView& v, int t, int32_t ticksPerRow);
void rebuildHeldNotes(Track& track);
void releaseAllVoices(Track& track);
void triggerNote(Track& track, int v, int n);
void startVoice(Track& track, int v, float frequency);
void initTracks(const SequencerView& v);

}  // namespace corv
