// Evaluation and initialisation entry points of every Module kind, one source file per kind or
// family. Evaluations read m.context (set by evaluate) and write m.output.
#pragma once

#include "engine/modules/data_fault.h"
#include "engine/modules/kinds.h"
#include "engine/modules/module.h"

namespace corv {

// Routing and utility kinds (routing.cpp).
void evalOutput(Module& m);
void evalMath(Module& m);
void evalMultiply(Module& m);
void evalMixer(Module& m);
void evalConstant(Module& m);
void evalTempo(Module& m);
void evalVoicePitch(Module& m);
void evalPitch(Module& m);
void evalVoiceInput(Module& m);
void evalBusInput(Module& m);

// Sound sources.
void evalOscillator(Module& m);  // oscillator.cpp
void evalEnvelope(Module& m);    // envelope.cpp
void initEnvelope(Module& m, const InitContext& ic);
void evalNoise(Module& m);  // noise.cpp
void initNoise(Module& m, const InitContext& ic);
void evalPadWavetable(Module& m);  // pad_wavetable.cpp
void initPadWavetable(Module& m, const InitContext& ic);
void evalSampler(Module& m);  // sampler.cpp
void initSampler(Module& m, const InitContext& ic);
// Records input 0 into the sample buffer and chooses the segment (loading thread only).
void prerenderSampler(Module& m, DataFaultSink* faults = nullptr);
// Bytes of a Sampler's sample buffer, and the most samples a pre-render records (loading budget).
size_t samplerLoadBytes();
int samplerMaxRecorded();

// Processors.
void evalFilter(Module& m);  // filter.cpp
void initFilter(Module& m, const InitContext& ic);
void evalEqualizer(Module& m);  // equalizer.cpp
void initEqualizer(Module& m, const InitContext& ic);
void evalComb(Module& m);  // comb.cpp
void initComb(Module& m, const InitContext& ic);
void evalDelay(Module& m);  // delay.cpp
void initDelay(Module& m, const InitContext& ic);
void evalChorus(Module& m);  // chorus.cpp
void initChorus(Module& m, const InitContext& ic);
void evalReverb(Module& m);  // reverb.cpp
void initReverb(Module& m, const InitContext& ic);
void evalCompressor(Module& m);  // dynamics.cpp
void initCompressor(Module& m, const InitContext& ic);
void evalDistortion(Module& m);  // dynamics.cpp

}  // namespace corv
