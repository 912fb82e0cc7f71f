// What travels with one evaluation request: the stamp of the evaluation cache and the voice's view
// of its track. Contexts live on the caller's stack.
#pragma once

#include <cstdint>

#include "engine/base/constants.h"
#include "engine/modules/data_fault.h"

namespace corv {

struct VoiceContext {
  int32_t stamp = 0;
  float voiceFreq[MAX_VOICES] = {};
  int32_t tempo = 0;
  int32_t voice = 0;
  const float* gate = nullptr;      // 150 samples
  const float* sends = nullptr;     // 8 x 150 samples, bus b at 150*b
  const float* mixInput = nullptr;  // 300 samples, stereo interleaved
  // Set by whoever renders the voice: the Reverb's vector comb section then flushes denormals
  // (the workers do, the render thread does not).
  bool flushDenormals = false;
  // Where a Module reports a data fault it meets; none: the fault only silences the Module.
  DataFaultSink* faults = nullptr;
};

}  // namespace corv
