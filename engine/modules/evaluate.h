// Pull evaluation of an Instrument graph and the small helpers that many kinds share.
#pragma once

#include <cmath>

#include "engine/base/exact_remainder.h"
#include "engine/modules/module.h"
#include "engine/modules/voice_context.h"

namespace corv {

// Evaluates `m` for `ctx` unless it was already evaluated with ctx.stamp; returns m.output.
// The stamp is recorded before inputs are pulled, so cycles terminate and read the previous buffer.
float* evaluate(Module& m, const VoiceContext& ctx);

// The output of the Module linked to input k, evaluated with m.context, or `fallback` when input k
// is unconnected. The result may be a shared read-only signal: never write into it.
const float* pullInput(Module& m, int k, const float* fallback);

// Remainder of x by 1 with negative values folded up: -0.25 -> 0.75, -1 -> 1, 3 -> 0.
inline double wrap01(double x) {
  double r = fmodWhole(x, 1.0);
  if (x < 0.0) return 1.0 - std::fabs(r);
  return r;
}

}  // namespace corv
