/*
 * Sets the calling thread's floating-point modes; each scoped class saves the old mode when
 * constructed and restores it when destroyed.
 */
#include "engine/base/fp_mode.h"

#include <xmmintrin.h>

#include <cfenv>

namespace corv {
namespace {
constexpr unsigned kFtzDaz = 0x8040;  // MXCSR bits 15 (FTZ) and 6 (DAZ)
}  // namespace

void setEngineRounding() { std::fesetround(FE_TOWARDZERO); }

ScopedEngineRounding::ScopedEngineRounding() : saved_(std::fegetround()) {
  std::fesetround(FE_TOWARDZERO);
}
ScopedEngineRounding::~ScopedEngineRounding() { std::fesetround(saved_); }

ScopedDenormalFlush::ScopedDenormalFlush(bool enable) : saved_(_mm_getcsr()), active_(enable) {
  // ORs both bits into the saved value, so the thread's rounding mode and other MXCSR settings
  // stay as they were.
  if (active_) _mm_setcsr(saved_ | kFtzDaz);
}

ScopedDenormalFlush::~ScopedDenormalFlush() {
  if (active_) _mm_setcsr(saved_);
}

}  // namespace corv
