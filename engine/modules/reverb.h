// Reverb (kind 515): a complete mono reverberator per voice (eight damped feedback combs summed
// into four series allpass units) with room-size scaling of every length and a wet/dry law.
// Its descriptor and the records exposed for tests and benchmarks; the Module's state area holds a
// ReverbState.
#pragma once

#include <cstdint>

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"

namespace corv {

// Parameters in stream order, all automatable and read every Block.
enum class ReverbParam { Wet, Room, CombFeedback, AllpassFeedback, Damping, Mix, Count };
enum class ReverbInput { Audio, Count };
constexpr uint32_t KIND_REVERB = 515;
extern const KindInfo kReverbKind;

constexpr int REVERB_COMBS = 8;
constexpr int REVERB_ALLPASSES = 4;
constexpr int REVERB_COMB_LINE = 220500;   // 5 s; lengths never exceed 6443 samples
constexpr int REVERB_ALLPASS_LINE = 8000;  // lengths never exceed 2215 samples

// Tuning lengths in seconds: the float32 nearest to n/44100 for n = 1116 ... 1617.
constexpr float REVERB_COMB_TIMES[REVERB_COMBS] = {0.025306122f, 0.026938776f, 0.028956916f,
                                                   0.030748298f, 0.0322449f,   0.033809524f,
                                                   0.035306122f, 0.036666665f};
// n = 556, 441, 341, 225.
constexpr float REVERB_ALLPASS_TIMES[REVERB_ALLPASSES] = {0.0126077095f, 0.01f, 0.0077324263f,
                                                          0.0051020407f};

struct ReverbAllpass {
  float feedback;
  int32_t length;
  int32_t position;
  float* line;
};

// The comb arrays are 16-byte aligned so that four combs form one vector.
struct alignas(16) ReverbVoiceState {
  int32_t combPosition[REVERB_COMBS];
  int32_t combLength[REVERB_COMBS];
  float combDamping[REVERB_COMBS];
  float combFeedback[4];
  float* combLine[REVERB_COMBS];
  ReverbAllpass allpass[REVERB_ALLPASSES];
};

struct ReverbState {
  ReverbVoiceState voices[MAX_VOICES];
  int32_t voiceCount;  // voices with lines
};

}  // namespace corv
