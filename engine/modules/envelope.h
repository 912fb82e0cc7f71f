// The Envelope (kind 514): its descriptor, and its per-voice state record, exposed so tests can
// inspect and prepare it.
#pragma once

#include <cstdint>

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"
#include "engine/modules/param_result_cache.h"

namespace corv {

// Parameters in stream order. Times are in seconds before the time scale.
enum class EnvelopeParam {
  Unused,
  Attack,
  Decay,
  Sustain,
  Release,
  TimeScale,
  AttackCurve,
  DecayCurve,
  ReleaseCurve,
  Retrigger,
  ReleaseMode,
  Count
};
enum class EnvelopeInput { Gate, Count };
extern const KindInfo kEnvelopeKind;

constexpr int32_t ENVELOPE_IDLE_COUNTER = 26460000;  // 600 seconds: far past any envelope

struct EnvelopeVoice {
  int32_t counter;    // samples since the last note start
  int32_t releaseAt;  // envelope time of the release in samples; -1 while held
  int32_t offset;     // start offset of the envelope clock in samples
  float level;        // last output value
  uint8_t finished;   // 1: silent until the next note
};

struct EnvelopeState {
  EnvelopeVoice voices[MAX_VOICES];
  ParamResultCache curvePowers[3];  // 10^x of the attack, decay and release curves
};

}  // namespace corv
