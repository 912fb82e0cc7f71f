// The PadWavetable's band width per harmonic, exposed so tests can check its rounding.
#pragma once

namespace corv {

// Half-width b of harmonic h's Gaussian band, as a fraction of the sample rate, from the
// fundamental's bandwidth in cents and the exponent with which it scales over the harmonics.
// Rounded to single precision, as the build uses it.
float padBandWidth(int h, float cents, float scaleExponent);

}  // namespace corv
