// Rendering of all tracks for one Block: the non-master tracks on the WorkerPool, the master track
// on the calling (render) thread afterwards, and the mix stages around it (beginMixBlock before the
// row work, finishMixBlock after the step tables).
#pragma once

#include "engine/graph/mix_state.h"
#include "engine/modules/voice_context.h"

namespace corv {

class WorkerPool;

// Whether a track's evaluation runs with the Reverb's vector section flushing denormals: the
// workers do, the render thread (the master track) does not.
enum class DenormalMode { Keep, Flush };

void fillVoiceContext(const RenderView& r, int t, VoiceContext& ctx, int v,
                      DenormalMode denormals = DenormalMode::Keep);
void renderTrack(const RenderView& r, int t, DenormalMode denormals);

// Worker `worker` of `count`: its fixed contiguous range of the non-master tracks.
void renderWorkerShare(const RenderView& r, int worker, int count);

// MixBlock cleared, the SendBus half flipped and cleared, every Instrument handed its mix input
// and the previous Block's sends.
void beginMixBlock(const RenderView& r);
// Every track rendered: non-master tracks on `workers` (or here, unflushed, when null), summed into
// MixBlock in track order, then the master track on this thread.
void renderBlock(const RenderView& r, WorkerPool* workers);
// MasterInput = MixBlock x the master volume; MixBlock = FinalOutput, the finished output Block.
void finishMixBlock(const RenderView& r);

void clearSendHalf(MixState& mix);

}  // namespace corv
