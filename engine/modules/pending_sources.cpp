// Placeholders until the sound-source kinds land: each leaves its output buffer unchanged.
#include "engine/modules/modules.h"

namespace corv {

void evalSampler(Module&) {}
void initSampler(Module&, const InitContext&) {}
void prerenderSampler(Module&) {}

}  // namespace corv
