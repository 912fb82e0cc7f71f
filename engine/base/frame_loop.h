// eachFrame: the loop over a Block's frames for element-wise work (mixing, gains), written so that
// the compiler's cheapest vectorisation at -O2 takes it: that model vectorises only a loop whose
// count is a whole number of vectors, so the loop runs the first 148 frames and then the last two.
// Each element still gets the same operations in the same order (nothing is reassociated), so the
// results are the same bits. f(i) must read and write only element i of its arrays (an array may
// be read and written at the same element). Threading: a plain function.
#pragma once

#include "engine/base/constants.h"

namespace corv {

template <class F>
inline void eachFrame(F f) {
  constexpr int VECTOR_FRAMES = BLOCK_FRAMES / 4 * 4;
#pragma GCC ivdep
  for (int i = 0; i < VECTOR_FRAMES; ++i) f(i);
  for (int i = VECTOR_FRAMES; i < BLOCK_FRAMES; ++i) f(i);
}

}  // namespace corv
