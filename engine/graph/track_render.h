// Rendering of one track's Block: its voices through its Instrument graph into its mix and sends
// of that Block, plus the mix stages around it: each track's view of the previous Block's SendBus
// (the buses it reads), the master's MasterInput, and the output Block. Sends and mixes are summed
// in track index order by whoever reads them, so the result never depends on thread timing.
// Threading: a track's functions touch only that track's state and the finished Blocks of the
// tracks it reads; the caller (engine/block_scheduler.h) orders them. prepareMix runs at load.
#pragma once

#include <cstdint>

#include "engine/graph/mix_state.h"
#include "engine/modules/voice_context.h"

namespace corv {

// Whether a track's evaluation runs with the Reverb's vector section flushing denormals: the
// non-master tracks do when the engine has workers, the master track never.
enum class DenormalMode { Keep, Flush };

void fillVoiceContext(const RenderView& r, int t, VoiceContext& ctx, int v,
                      DenormalMode denormals = DenormalMode::Keep);

// At load, once the Instruments are built: the output ring, then refreshRoutes.
void prepareMix(const RenderView& r);
// Each track's bus routes and every Instrument's mix input (MasterInput for the master, ZeroSignal
// otherwise) and sends (its bus view), from the Instruments as they are: at load, and again after
// a live change of the song between Blocks.
void refreshRoutes(const RenderView& r);

// Track t's view of the SendBus for Block `block`: the buses it reads, each the sum of the sends
// of Block - 1 in mix order (zero for Block 0).
void readBuses(const RenderView& r, int t, int32_t block);
// MasterInput for Block `block`: the non-master tracks' mixes of Block - 1 summed in track order
// (MixBlock as it stood before the master rendered), times the master volume.
void mixMasterInput(const RenderView& r, int32_t block);
// Track t's voices of Block `block` into its mix and sends of that Block; the master track's last
// voice also sets FinalOutput.
void renderTrack(const RenderView& r, int t, int32_t block, DenormalMode denormals);
// MixBlock = FinalOutput (silence when the master rendered no voice): the finished output Block.
void finishOutput(const RenderView& r);

// The buses an Instrument reads (its BusInputs' sources) and writes (its root's connected sends),
// from its Modules' parameters alone; a bus or source that automation could change counts as
// every bus.
BusRoutes busRoutes(const Instrument& inst);

// The sum of every track's sends of Block `block` on each bus in `buses`, in mix order (the
// SendBus half that Block wrote), into `out` (8 x 150 floats; other buses left alone).
void sumSends(const RenderView& r, int32_t block, uint8_t buses, float* out);

}  // namespace corv
