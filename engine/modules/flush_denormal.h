// flushDenormal: the scrubbing step that every recursive filter applies to its state, so decaying
// tails reach exact zero instead of lingering in slow denormal arithmetic. A plain function with
// fixed steps, independent of the processor's flush-to-zero mode.
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cstdint>

namespace corv {

// 2^-103: added in single precision, it lifts magnitudes below it onto a grid near 2^-126.
constexpr float FLUSH_DENORMAL_BIAS = 0x1p-103f;

// Rounds v to float, adds the bias and rounds the sum to float, then subtracts the bias in double.
// The result stays a double; callers round it to float only where they store a float.
inline double flushDenormal(double v) {
  const float f = static_cast<float>(v);
  const float biased = f + FLUSH_DENORMAL_BIAS;
  return static_cast<double>(biased) - static_cast<double>(FLUSH_DENORMAL_BIAS);
}

// Whether the calling thread rounds toward zero, the mode flushDenormalToFloat is exact in.
inline bool roundsTowardZero() { return (_mm_getcsr() & 0x6000u) == 0x6000u; }

// float(flushDenormal(v)) in round toward zero, shorter for a filter's feedback path. For a finite
// f = float(v) of magnitude 2^-78 or more the bias is below half a float step of f: the biased sum
// and the double difference each move it less than one step toward zero, so the float result is f
// one step toward zero, which is its bit pattern minus 1. Smaller, infinite or NaN: the full steps.
inline float flushDenormalToFloat(double v) {
  constexpr uint32_t SMALLEST_SHORT = 0x18800000u;  // 2^-78
  constexpr uint32_t INFINITE = 0x7F800000u;
  const float f = static_cast<float>(v);
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= SMALLEST_SHORT && magnitude < INFINITE) return std::bit_cast<float>(bits - 1);
  return static_cast<float>(flushDenormal(v));
}

}  // namespace corv
