// Rendering of all tracks for one Block: the non-master tracks on the WorkerPool, the master track
// on the calling (render) thread afterwards.
#pragma once

#include "engine/engine.h"
#include "engine/graph/voice_context.h"

namespace corv {

void fillVoiceContext(const Engine& e, int t, VoiceContext& ctx, int v);
void renderTrack(Engine& e, int t);
void renderBlock(Engine& e);
void clearSendHalf(Engine& e);

}  // namespace corv
