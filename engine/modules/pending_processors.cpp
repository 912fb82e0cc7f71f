// Placeholders until the processor kinds land: each leaves its output buffer unchanged.
#include "engine/modules/modules.h"

namespace corv {

void evalFilter(Module&) {}
void initFilter(Module&, const InitContext&) {}
void evalEqualizer(Module&) {}
void initEqualizer(Module&, const InitContext&) {}
void evalComb(Module&) {}
void initComb(Module&, const InitContext&) {}
void evalDelay(Module&) {}
void initDelay(Module&, const InitContext&) {}
void evalChorus(Module&) {}
void initChorus(Module&, const InitContext&) {}
void evalReverb(Module&) {}
void initReverb(Module&, const InitContext&) {}
void evalCompressor(Module&) {}
void initCompressor(Module&, const InitContext&) {}
void evalDistortion(Module&) {}

}  // namespace corv
