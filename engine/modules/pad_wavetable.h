// The PadWavetable (kind 519): its descriptor, and its band width per harmonic, exposed so tests
// can check its rounding.
#pragma once

#include "engine/modules/kinds.h"

namespace corv {

// Parameters in stream order; harmonic h (1..50) has the amplitude nth(Amp1, h - 1).
enum class PadWavetableParam {
  Harmonics,
  Bandwidth,
  BandwidthScale,
  Falloff,
  Amp1,
  Seed = Amp1 + 50,
  Count
};
enum class PadWavetableInput { Frequency, Count };
constexpr uint32_t KIND_PAD_WAVETABLE = 519;
extern const KindInfo kPadWavetableKind;

// Half-width b of harmonic h's Gaussian band, as a fraction of the sample rate, from the
// fundamental's bandwidth in cents and the exponent with which it scales over the harmonics.
// Rounded to single precision, as the build uses it.
float padBandWidth(int h, float cents, float scaleExponent);

}  // namespace corv
