// Compressor (kind 537) and Distortion (kind 535). What tests and benchmarks may reach directly.
#pragma once

#include "engine/base/constants.h"

namespace corv {

struct CompressorState {
  float envelope[MAX_VOICES];
};

// The per-sample coefficient of an envelope that closes 99 % of its distance in `ms` milliseconds.
float compressorCoefficient(float ms);

enum DistortionCurve {
  CURVE_NONE = 0,
  CURVE_CUBIC = 1,
  CURVE_ARCTANGENT = 2,
  CURVE_EXPONENTIAL = 3
};

}  // namespace corv
