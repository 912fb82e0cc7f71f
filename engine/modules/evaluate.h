// Pull evaluation of an Instrument graph and the small helpers that many kinds share.
#pragma once

#include <cmath>
#include <type_traits>

#include "engine/base/exact_remainder.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/kinds.h"
#include "engine/modules/module.h"
#include "engine/modules/voice_context.h"

namespace corv {

// Evaluates `m` for `ctx` unless it was already evaluated with ctx.stamp; returns m.output.
// The stamp is recorded before inputs are pulled, so cycles terminate and read the previous buffer.
float* evaluate(Module& m, const VoiceContext& ctx);

// What an unconnected input of m reads.
inline const float* unconnectedSignal(const Module& m, InputDefault d) {
  switch (d) {
    case InputDefault::One:
      return OneSignal();
    case InputDefault::Gate:
      return m.context->gate;
    case InputDefault::Zero:
    case InputDefault::None:
      break;
  }
  return ZeroSignal();
}

// The signal of a named input of m (an input enum of m's kind): the output of the Module linked to
// it, evaluated with m.context, or, unconnected, the default its row in the kind's descriptor
// gives. With a constant input the default folds at compile time. The result may be a shared
// read-only signal: never write into it.
template <class I>
requires std::is_enum_v<I>
inline const float* pullInput(Module& m, I input) {
  const auto k = static_cast<std::size_t>(input);
  if (Module* source = m.inputs[k]) return evaluate(*source, *m.context);
  return unconnectedSignal(m, inputsOf(I{})[k].unconnected);
}

// Remainder of x by 1 with negative values folded up: -0.25 -> 0.75, -1 -> 1, 3 -> 0.
inline double wrap01(double x) {
  double r = fmodWhole(x, 1.0);
  if (x < 0.0) return 1.0 - std::fabs(r);
  return r;
}

}  // namespace corv
