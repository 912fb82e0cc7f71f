// The engine's small multiplicative random generator. Its values become floats by placing the top
// 23 bits of the state into a float's mantissa, so every draw is exact and platform-independent.
// Used by white noise and by the pad wavetable's phases and start positions. Not thread-safe: each
// owner keeps its own.
#pragma once

#include <bit>
#include <cstdint>

namespace corv {

struct ParkMillerRng {
  uint32_t state = 0;  // callers seed by assigning it directly

  // A value in [-1, 1): the mantissa pattern read as a float in [2, 4), minus 3.
  float nextSigned() {
    state *= 16807u;
    return std::bit_cast<float>((state >> 9) | 0x40000000u) - 3.0f;
  }

  // A value in [0, 1): the mantissa pattern read as a float in [1, 2), minus 1.
  float nextUnit() {
    state *= 16807u;
    return std::bit_cast<float>((state >> 9) | 0x3F800000u) - 1.0f;
  }
};

}  // namespace corv
