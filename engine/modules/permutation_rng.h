// PermutationRng: a byte-permutation generator used by the Chorus to derive its taps at load.
// Not thread-safe; each user owns its instance (the Chorus re-seeds one at every initialisation).
#pragma once

#include <cstdint>

namespace corv {

struct PermutationRng {
  uint8_t table[256];
  uint8_t i;

  // Identity permutation, then 256 x s steps when that product (in 32 bits) is positive.
  void seed(int32_t s) {
    for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
    i = 0;
    const int32_t steps = static_cast<int32_t>(static_cast<uint32_t>(s) * 256u);
    for (int32_t n = 0; n < steps; ++n) next();
  }

  // A byte 0..255; swaps two entries of the table.
  int next() {
    const uint8_t d = table[i];
    const uint8_t j = static_cast<uint8_t>(5 * i + d);
    const uint8_t r = table[j];
    table[j] = d;
    table[i] = r;
    ++i;
    return r;
  }
};

}  // namespace corv
