// Automation lanes: control columns with a key hold or ramp a value along the song's rows; once per
// Block the value at the playback position is applied to every parameter carrying the same key.
#pragma once

#include "engine/engine.h"

namespace corv {

// Fills orderStartRow and the automation segments (main thread, at load).
void buildAutomation(Engine& e);

// Value 0..255 of control column k of track t at the fractional row `position` of the current
// order position, in double precision.
double laneValue(const Engine& e, float position, int t, int k);

// The automation step of applyRow: every keyed control column of every track, in order.
void applyLanes(Engine& e, float position);

}  // namespace corv
