// Equalizer (kind 534): up to eight cascaded peaking or shelving bands per voice, designed once at
// initialisation and run in double precision. Its descriptor and the records exposed for tests; the
// Module's state area holds an EqualizerState (exactly its 4416 bytes).
#pragma once

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"

namespace corv {

constexpr int EQUALIZER_BANDS = 8;

// Parameters: four runs of one value per band (band k is nth(Type0, k) and so on).
enum class EqualizerParam { Type0 = 0, Freq0 = 8, Gain0 = 16, Width0 = 24, Count = 32 };
enum class EqualizerInput { Audio, Count };
constexpr uint32_t KIND_EQUALIZER = 534;
extern const KindInfo kEqualizerKind;

enum EqualizerBandType { EQ_OFF = -1, EQ_PEAKING = 0, EQ_LOW_SHELF = 1, EQ_HIGH_SHELF = 2 };

struct EqualizerBand {
  double b0, b1, b2, a1, a2;
};

struct EqualizerVoiceState {
  double x1[EQUALIZER_BANDS], x2[EQUALIZER_BANDS], y1[EQUALIZER_BANDS], y2[EQUALIZER_BANDS];
};

struct EqualizerState {
  EqualizerBand bands[EQUALIZER_BANDS];  // shared by all voices
  EqualizerVoiceState voices[MAX_VOICES];
};

}  // namespace corv
