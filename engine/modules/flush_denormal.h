// flushDenormal: the scrubbing step that every recursive filter applies to its state, so decaying
// tails reach exact zero instead of lingering in slow denormal arithmetic. A plain function with
// fixed steps, independent of the processor's flush-to-zero mode.
#pragma once

#include <emmintrin.h>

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

// float(flushDenormal(v)) in round toward zero, as a double, short enough for a filter's feedback
// path. For v of magnitude 2^-78 up to below 2^128, float(v) is v with its low 29 mantissa bits
// cleared (truncation to the float grid), and the bias steps then move that float exactly one
// step toward zero (the bias is far below a step; checked for every float): one step is 2^29 in
// the double's bit pattern, across a power of two too. Elsewhere (tiny, huge, infinite, NaN) the
// full steps.
inline double flushDenormalToFloat(double v) {
  constexpr uint64_t FLOAT_STEP = uint64_t{1} << 29;
  constexpr unsigned LOWEST = 1023 - 78, HIGHEST = 1023 + 127;  // biased exponents of the range
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const unsigned exponent = static_cast<unsigned>(bits >> 52) & 0x7FFu;
  if (exponent - LOWEST <= HIGHEST - LOWEST) {
    const __m128i b = _mm_castpd_si128(_mm_set_sd(v));
    const __m128i truncated = _mm_and_si128(b, _mm_set1_epi64x(int64_t(~(FLOAT_STEP - 1))));
    return _mm_cvtsd_f64(
        _mm_castsi128_pd(_mm_sub_epi64(truncated, _mm_set1_epi64x(int64_t(FLOAT_STEP)))));
  }
  return static_cast<float>(flushDenormal(v));
}

}  // namespace corv
