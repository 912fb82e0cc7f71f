// The tick sequencer, one track at a time: once per Block it applies the current row to the
// track's voice state (playTrackRow); after the track's rendering it plays its step table at the
// new position (playTrackSteps). A track's sequencing reads the song data, the Block's timing and
// the track itself, nothing of other tracks, so tracks can be sequenced at different Blocks. The
// Block's order of work is stated in engine/block_pipeline.cpp.
// Threading: a track's functions run on the thread rendering that track (initTracks: at load).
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
// Gate off and the restart flag set: the voice's release begins in the next Block.
void releaseVoice(Track& track, int v);
// A track's voice and step-table state as loading leaves it (its settings are not touched).
void initTrack(Track& track, const Song& song);
void triggerNote(Track& track, int v, int n);
void startVoice(Track& track, int v, float frequency);
void initTracks(const SequencerView& v);

}  // namespace corv
