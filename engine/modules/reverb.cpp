// Reverb (kind 515). The comb bank runs as two 4-wide single-precision vector groups, the allpass
// chain and the mix in scalar double precision. Only the comb bank flushes denormals, and only on
// worker threads, so it runs as one pass over the Block inside the flush guard, followed by the
// allpass pass (the two share nothing within a sample, so the split changes no result).
#include "engine/modules/reverb.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "engine/base/fp_mode.h"
#include "engine/base/numeric.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/flush_denormal.h"

namespace corv {

namespace {

constexpr ParamInfo kParams[] = {
    paramRow("wet", 0, 16, 0.0625f, true, OnChange::Live, Unit::Gain, "level of the reverberation"),
    paramRow("room", 0, 255, 0.015625f, true, OnChange::Live, Unit::Plain,
             "multiplies every delay length; 1 gives the tuning lengths"),
    paramRow("comb_feedback", 0, 63, 0.0158730168f, true, OnChange::Live, Unit::Plain,
             "comb feedback"),
    paramRow("allpass_feedback", 0, 63, 0.0158730168f, true, OnChange::Live, Unit::Plain,
             "allpass feedback"),
    paramRow("damping", 0, 63, 0.0158730168f, true, OnChange::Live, Unit::Plain,
             "weight of the new sample in each comb's one-pole filter (1: no damping)"),
    paramRow("mix", 0, 62, 0.0161290318f, true, OnChange::Live, Unit::Plain,
             "dry/wet balance: 0 dry only, 0.5 both at full level, 1 wet only"),
};
static_assert(std::size(kParams) == indexOf(ReverbParam::Count));
constexpr InputInfo kInputs[] = {{"input", InputDefault::Zero, "audio signal"}};
static_assert(std::size(kInputs) == indexOf(ReverbInput::Count));

constexpr float INPUT_GAIN = 0.015f;

static_assert(sizeof(ReverbState) <= STATE_BYTES);

// Buffer slots: twelve per voice, the eight comb lines then the four allpass lines.
constexpr size_t combSlot(int v, int k) { return size_t(v) * 12 + size_t(k); }
constexpr size_t allpassSlot(int v, int k) { return size_t(v) * 12 + 8 + size_t(k); }

// Horizontal sum of the four lanes as ((t0 + t1) + (t2 + t3)), in single precision.
inline float horizontalSum(__m128 t) {
  const __m128 pairs = _mm_add_ps(t, _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
}

// The eight combs over one Block: writes the summed comb outputs into `sums`.
void runCombBank(ReverbVoiceState& s, const float* in, float newSampleWeight, float* sums) {
  const __m128 newWeight = _mm_set1_ps(newSampleWeight);
  const __m128 oldWeight = _mm_sub_ps(_mm_set1_ps(1.0f), newWeight);
  const __m128 feedback = _mm_load_ps(s.combFeedback);
  const __m128i one = _mm_set1_epi32(1);
  __m128 damping[2] = {_mm_load_ps(s.combDamping), _mm_load_ps(s.combDamping + 4)};
  __m128i position[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(s.combPosition)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(s.combPosition + 4))};
  const __m128i length[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(s.combLength)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(s.combLength + 4))};
  alignas(16) int32_t pos[4];
  alignas(16) float written[4];

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const __m128 xin = _mm_set1_ps(static_cast<float>(static_cast<double>(in[i]) * INPUT_GAIN));
    __m128 read[2];
    for (int g = 0; g < 2; ++g) {
      float* const* line = s.combLine + 4 * g;
      _mm_store_si128(reinterpret_cast<__m128i*>(pos), position[g]);
      read[g] = _mm_setr_ps(line[0][pos[0]], line[1][pos[1]], line[2][pos[2]], line[3][pos[3]]);
      damping[g] = _mm_add_ps(_mm_mul_ps(read[g], newWeight), _mm_mul_ps(damping[g], oldWeight));
      _mm_store_ps(written, _mm_add_ps(_mm_mul_ps(damping[g], feedback), xin));
      for (int k = 0; k < 4; ++k) line[k][pos[k]] = written[k];
      // Positions run 0..length inclusive: below the length they step, otherwise wrap to 0.
      const __m128i below = _mm_cmplt_epi32(position[g], length[g]);
      position[g] = _mm_and_si128(_mm_add_epi32(position[g], one), below);
    }
    sums[i] = horizontalSum(_mm_add_ps(read[0], read[1]));
  }

  _mm_store_ps(s.combDamping, damping[0]);
  _mm_store_ps(s.combDamping + 4, damping[1]);
  _mm_store_si128(reinterpret_cast<__m128i*>(s.combPosition), position[0]);
  _mm_store_si128(reinterpret_cast<__m128i*>(s.combPosition + 4), position[1]);
}

// The eight comb and four allpass lines of every voice below the loading voice count.
uint64_t reverbLoadBytes(const Module&, int32_t voices) {
  const int32_t lineVoices = imin(imax(voices, 0), MAX_VOICES);
  return uint64_t(lineVoices) *
         (uint64_t{REVERB_COMBS} * REVERB_COMB_LINE +
          uint64_t{REVERB_ALLPASSES} * REVERB_ALLPASS_LINE) *
         sizeof(float);
}

}  // namespace

constexpr std::span<const InputInfo> inputsOf(ReverbInput) { return kInputs; }

namespace {

void initReverb(Module& m, const InitContext& ic) {
  ReverbState& s = m.stateAs<ReverbState>();
  s.voiceCount = imin(imax(ic.loadingVoiceCount, 0), MAX_VOICES);
  // Every call starts each voice afresh, although the kind keeps its state area otherwise.
  for (int v = 0; v < MAX_VOICES; ++v) {
    ReverbVoiceState& vs = s.voices[v];
    std::memset(&vs, 0, sizeof vs);
    if (v >= s.voiceCount) continue;
    for (int k = 0; k < REVERB_COMBS; ++k)
      vs.combLine[k] = m.zeroedBuffer(combSlot(v, k), REVERB_COMB_LINE);
    for (int k = 0; k < REVERB_ALLPASSES; ++k) {
      vs.allpass[k].line = m.zeroedBuffer(allpassSlot(v, k), REVERB_ALLPASS_LINE);
    }
  }
}

void evalReverb(Module& m) {
  const float* in = pullInput(m, ReverbInput::Audio);
  const int v = m.context->voice;
  ReverbState& state = m.stateAs<ReverbState>();
  float* out = m.output;
  if (v >= state.voiceCount) {
    std::memset(out, 0, BLOCK_FRAMES * sizeof(float));
    return;
  }
  ReverbVoiceState& s = state.voices[v];
  const float wetLevel = m.param(ReverbParam::Wet), roomScale = m.param(ReverbParam::Room);
  const float combFeedback = m.param(ReverbParam::CombFeedback);
  const float allpassFeedback = m.param(ReverbParam::AllpassFeedback);
  const float damping = m.param(ReverbParam::Damping), balance = m.param(ReverbParam::Mix);

  // Lengths follow the room scale every Block; the lines are not cleared when it changes.
  const float room = static_cast<float>(truncToInt(static_cast<double>(roomScale) * 44100.0));
  for (int k = 0; k < REVERB_COMBS; ++k) {
    s.combLength[k] = truncToInt(static_cast<double>(REVERB_COMB_TIMES[k]) * room);
  }
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    s.allpass[k].length = truncToInt(static_cast<double>(room) * REVERB_ALLPASS_TIMES[k]);
    s.allpass[k].feedback = allpassFeedback;
  }
  for (float& f : s.combFeedback) f = combFeedback;

  const float a = fmaxf2(static_cast<float>((static_cast<double>(balance) - 0.5) * 2.0), 0.0f);
  const double dry = static_cast<float>(1.0 - a);
  const double wet = fminf2(static_cast<float>(static_cast<double>(balance) * 2.0), 1.0f);

  alignas(16) float sums[BLOCK_FRAMES];
  {
    ScopedDenormalFlush guard(m.context->flushDenormals);
    runCombBank(s, in, damping, sums);
  }

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    double x = sums[i];
    for (ReverbAllpass& ap : s.allpass) {
      const double b = ap.line[ap.position];
      const double o = b - x;
      ap.line[ap.position] = static_cast<float>(x + b * ap.feedback);
      ++ap.position;
      if (ap.position >= ap.length) ap.position = 0;
      x = o;
    }
    const double y = flushDenormal(x);
    out[i] = static_cast<float>(y * wetLevel * wet + static_cast<double>(in[i]) * dry);
  }
}

}  // namespace

constinit const KindInfo kReverbKind = {
    .code = KIND_REVERB,
    .name = "Reverb",
    .meaning = "eight damped combs into four allpasses, with a room-size scale",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalReverb,
    .init = initReverb,
    .keepsState = true,
    .loadBytes = reverbLoadBytes,
};

}  // namespace corv
