// The Oscillator's descriptor, its wave functions and the process-wide SawTables, exposed for tests
// and benchmarks. The tables are built once, on first use, from any thread; afterwards they are
// read-only.
#pragma once

#include <cstdint>

#include "engine/modules/kinds.h"

namespace corv {

// Oscillator (kind 513): parameters and inputs, in stream order.
enum class OscillatorParam { Shape, PhaseOffset, PhaseReset, HarmonicLimit, Count };
enum class OscillatorInput { Frequency, Width, Count };
constexpr uint32_t KIND_OSCILLATOR = 513;
extern const KindInfo kOscillatorKind;

constexpr int SAW_TABLE_COUNT = 64;
constexpr int SAW_TABLE_LENGTH = 44100;

// Computes all 64 tables into dst (64 x 44100 floats, table n at (n - 1) x 44100) in round
// toward zero. The shared tables are built with it once; benchmarks time it directly.
void buildSawTables(float* dst);

// Table n (1..64) of the band-limited sawtooth with n harmonics; builds all 64 on the first call.
const float* sawTable(int n);

// The unlimited sawtooth: 0 at 0, just below +1 before pi, -1 after it, back to 0 at 2 pi.
double naiveSaw(double x);
// Sawtooth at angle x with n harmonics (0: unlimited).
float sawWave(float x, int n);
// Pulse at angle x, width w (0 square, 1 constant +1), n harmonics (0: unlimited).
double pulseWave(float x, float w, int n);

// Harmonic limit code 0..7 -> largest harmonic count (0: unlimited waveform).
int harmonicLimit(int code);
// Harmonic count for a sample of frequency f under limit L (0: unlimited).
int harmonicCount(float f, int limit);

}  // namespace corv
