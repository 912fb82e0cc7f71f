// Automation lanes: control columns with a key hold or ramp a value along the song's rows; once per
// Block the value at the playback position is applied to every parameter carrying the same key.
#pragma once

#include "engine/sequencer/sequencer_state.h"

namespace corv {

// Fills orderStartRow and the automation segments (main thread, at load).
void buildAutomation(const SongData& song, AutomationLanes& lanes);

// Value 0..255 of control column k of track t at the fractional row `position` of order position
// `orderPos`, in double precision.
double laneValue(const AutomationLanes& lanes, int32_t orderPos, float position, int t, int k);

// The automation step of track t's row work: every keyed control column, in order.
void applyLanes(const SequencerView& v, int t, int32_t orderPos, float position);

}  // namespace corv
