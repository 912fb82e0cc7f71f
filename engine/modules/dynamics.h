// Compressor (kind 537) and Distortion (kind 535): their descriptors, and what tests and
// benchmarks may reach directly.
#pragma once

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"
#include "engine/modules/param_result_cache.h"

namespace corv {

enum class CompressorParam { Threshold, Slope, Attack, Release, Count };
enum class CompressorInput { Signal, Detector, Count };
constexpr uint32_t KIND_COMPRESSOR = 537;
extern const KindInfo kCompressorKind;

enum class DistortionParam { Curve, Amount, Pregain, Gain, HardClip, Count };
enum class DistortionInput { Signal, Count };
constexpr uint32_t KIND_DISTORTION = 535;
extern const KindInfo kDistortionKind;

struct CompressorState {
  float envelope[MAX_VOICES];
  // Per-Block values of the parameters: attack and release coefficients, threshold.
  ParamResultCache attack, release, threshold;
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
