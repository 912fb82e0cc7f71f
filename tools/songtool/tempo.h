// The tempo a song plays: a row lasts a whole number of Blocks (150 frames at 44,100 Hz), so only
// the tempos 17,640 / (ticks per row x rows per beat) are exact. Pure functions: any thread.
#pragma once

#include <string>

namespace corv::songtool {

// Blocks in one minute: 44,100 x 60 / 150.
constexpr double BLOCKS_PER_MINUTE = 17640.0;

// Beats per minute at these settings, unrounded (the engine's Track.tempo truncates it).
double exactTempo(int ticksPerRow, int rowsPerBeat);

// The tempo with two decimals, trailing zeros dropped: "95.87", "120".
std::string tempoText(double bpm);

}  // namespace corv::songtool
