// Small numeric helpers shared by the whole engine.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace corv {

// Real-to-integer conversion as the processor's truncating conversion does it: toward zero, and
// the most negative int32 for NaN or out-of-range values (never undefined behaviour).
inline int32_t truncToInt(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }

// Float minimum and maximum: the second argument when the two compare unordered.
inline float fminf2(float a, float b) { return a < b ? a : b; }
inline float fmaxf2(float a, float b) { return a > b ? a : b; }
inline int32_t imin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t imax(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace corv
