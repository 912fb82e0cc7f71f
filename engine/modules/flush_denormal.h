// flushDenormal: the scrubbing step that every recursive filter applies to its state, so decaying
// tails reach exact zero instead of lingering in slow denormal arithmetic. A plain function with
// fixed steps, independent of the processor's flush-to-zero mode.
#pragma once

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

}  // namespace corv
