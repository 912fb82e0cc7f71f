// The tick sequencer: once per Block it applies the current row to the tracks' voice state,
// advances tick, row and order position, has every track rendered, plays the step tables and
// produces MixBlock and MasterInput. Runs on the render thread only (initTracks on the main thread).
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace corv {

// Frequency of note number n: 440 x 2^((n - 58) x 1/12), stored as float.
float noteFrequency(int n);

void advanceBlock(Engine& e);
void applyRow(Engine& e, const Pattern& pattern, float position);
int32_t countArpSteps(Engine& e, int t);
void rebuildHeldNotes(Track& track);
void releaseAllVoices(Track& track);
void triggerNote(Track& track, int v, int n);
void startVoice(Track& track, int v, float frequency);
void initTracks(Engine& e);

}  // namespace corv
