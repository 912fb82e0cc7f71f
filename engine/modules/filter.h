// Filter (kind 516): one resonant two-pole section per voice (low-pass, high-pass or band-pass)
// whose cutoff and resonance follow two modulation inputs sample by sample. Its descriptor, and the
// records exposed for tests and benchmarks; the Module's state area holds a FilterState.
#pragma once

#include <cstdint>

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"
#include "engine/modules/module.h"

namespace corv {

enum class FilterParam { Type, Cutoff, Resonance, CutoffModDepth, ResonanceModDepth, Count };
enum class FilterInput { Audio, CutoffMod, ResonanceMod, Count };
constexpr uint32_t KIND_FILTER = 516;
extern const KindInfo kFilterKind;

enum FilterType : int32_t { FILTER_LOW_PASS = 0, FILTER_HIGH_PASS = 1, FILTER_BAND_PASS = 2 };

// Cached cutoff of a voice that has never been designed.
constexpr float FILTER_NEVER_DESIGNED = -1.0f;

struct FilterVoiceState {
  float coefficients[5];  // b0, b1, b2, a1, a2
  float previous[5];      // the coefficients in force before the last redesign
  uint8_t blendPending;   // the next output sample blends the old and new sections
  float cachedCutoff;     // unclamped cutoff of the last design
  float cachedResonance;
  int32_t cachedType;
  float x1, x2, y1, y2;
  // What the current coefficients were designed from (clamped cutoff, resonance, type), valid
  // when designKnown is set: a design from the same bits reuses them.
  uint8_t designKnown;
  float designCutoff;
  float designResonance;
  int32_t designType;
};

struct FilterState {
  FilterVoiceState voices[MAX_VOICES];
};

// Designs voice v's coefficients for cutoff f (Hz, clamped to 10..21950) and resonance res with the
// type of parameter 0; keeps the old coefficients for the one-sample blend. A low-, high- or
// band-pass design is a pure function of the clamped cutoff, resonance and type (in the engine's
// rounding mode), so one from the same bits as the last keeps the coefficients it made.
void designFilter(Module& m, int v, float f, float res);

}  // namespace corv
