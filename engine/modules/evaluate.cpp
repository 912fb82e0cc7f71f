#include "engine/modules/evaluate.h"

#include "engine/modules/kinds.h"

namespace corv {

float* evaluate(Module& m, const VoiceContext& ctx) {
  m.context = &ctx;
  if (ctx.stamp == m.stamp) return m.output;
  // Recorded before any input is pulled: a cycle back to this Module returns its previous buffer.
  m.stamp = ctx.stamp;
  const KindInfo* kind = kindInfo(m.kind);
  if (kind != nullptr && kind->eval != nullptr) kind->eval(m);
  return m.output;
}

}  // namespace corv
