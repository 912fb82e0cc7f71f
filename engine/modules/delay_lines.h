// The delay-line kinds Comb (528), Delay (529) and Chorus (530): their descriptors, and their state
// records, exposed for tests and benchmarks. Each voice below the loading voice count owns one line
// of LINE_SAMPLES floats (Module buffer slot = voice index); a voice without a line outputs silence
// and reads no line.
#pragma once

#include <cstdint>

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"
#include "engine/modules/module.h"

namespace corv {

enum class CombParam { Length, Damping, Feedback, Count };
enum class CombInput { Excitation, Frequency, Gate, Count };
constexpr uint32_t KIND_COMB = 528;
extern const KindInfo kCombKind;

enum class DelayParam { Time, ModDepth, Gain, Mode, Count };
enum class DelayInput { Audio, Mod, Count };
constexpr uint32_t KIND_DELAY = 529;
extern const KindInfo kDelayKind;

enum class ChorusParam {
  Seed,
  Taps,
  Unused,
  Delay,
  Depth,
  Rate,
  DelaySpread,
  DepthSpread,
  RateSpread,
  Count
};
enum class ChorusInput { Audio, Count };
constexpr uint32_t KIND_CHORUS = 530;
extern const KindInfo kChorusKind;

constexpr int LINE_SAMPLES = 22050;  // 0.5 s
constexpr int CHORUS_MAX_TAPS = 8;

// Excitation counter after initialisation: beyond any excitation length, so nothing is copied
// before the first rising gate edge.
constexpr int32_t COMB_IDLE_COUNTER = 10000;

struct CombVoiceState {
  float* line;
  int32_t counter;   // next line index of the excitation copy
  int32_t position;  // loop read/write index
  float h;           // damping filter memory
};

struct CombState {
  CombVoiceState voices[MAX_VOICES];
  int32_t voiceCount;  // voices with lines
};

struct DelayVoiceState {
  float* line;
  uint32_t writePosition;
};

struct DelayState {
  DelayVoiceState voices[MAX_VOICES];
  int32_t voiceCount;
};

struct ChorusTap {
  int32_t delay;            // D, samples
  float depth;              // M, samples
  float phase[MAX_VOICES];  // LFO phase per voice, radians
  float increment;          // radians per sample
};

struct ChorusVoiceState {
  float* line;
  int32_t writePosition;
};

// Each tap's LFO sines of its last Block, with the start phase and increment they came from.
// A tap's phases within a Block follow from these two alone (float additions in the engine's
// rounding mode), so a voice starting from the same bits meets the same phases and takes the
// same sines (sin is a pure function): voices whose notes run together share them.
struct ChorusSineCache : ModuleExtra {
  struct Tap {
    uint8_t known = 0;
    uint32_t startBits = 0;
    uint32_t incrementBits = 0;
    float endPhase = 0.0f;  // the phase after the Block's last step
    double sine[BLOCK_FRAMES] = {};
  };
  Tap taps[CHORUS_MAX_TAPS];
};

struct ChorusState {
  ChorusTap taps[CHORUS_MAX_TAPS];
  ChorusVoiceState voices[MAX_VOICES];
  int32_t voiceCount;
};

// Voices that get lines: the loading voice count, within 0..16.
inline int32_t lineVoiceCount(int32_t loadingVoiceCount) {
  return loadingVoiceCount < 0 ? 0
                               : (loadingVoiceCount > MAX_VOICES ? MAX_VOICES : loadingVoiceCount);
}

// Bytes of the lines a Module of these kinds allocates for a track of `loadingVoiceCount` voices.
inline uint64_t lineLoadBytes(const Module&, int32_t loadingVoiceCount) {
  return uint64_t(lineVoiceCount(loadingVoiceCount)) * LINE_SAMPLES * sizeof(float);
}

}  // namespace corv
