// A float result kept with the bits of the float parameter it was computed from, for values that
// kinds derived from their parameters every Block (powers, mostly) although the parameters rarely
// change. Exact: the same bits give the same result (in the engine's one rounding mode); -0 and
// +0, or two NaNs, are different keys. It lives in a kind's state record, where initModule's
// clearing leaves it empty. Not thread-safe: owned by its Module like the rest of the state.
#pragma once

#include <bit>
#include <cstdint>

namespace corv {

struct ParamResultCache {
  uint8_t known;
  uint32_t keyBits;
  float result;

  template <class F>
  float get(float key, F compute) {
    const uint32_t bits = std::bit_cast<uint32_t>(key);
    if (!known || keyBits != bits) {
      known = 1;
      keyBits = bits;
      result = compute(key);
    }
    return result;
  }
};

}  // namespace corv
