// Filter (kind 516). Coefficients are redesigned only when the modulated cutoff, resonance or type
// changes; a redesign after the first blends old and new sections for one sample to soften the
// step.
#include "engine/modules/filter.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/flush_denormal.h"

namespace corv {
namespace {

constexpr const char* kTypeNames[] = {"lowpass", "highpass", "bandpass"};
// A cutoff of 0 Hz (clamped to 10 Hz) silences every response that passes frequencies below it.
constexpr UnsetWarning kSilentCutoff = {.effect = "silences the Filter",
                                        .unlessParam = indexOf(FilterParam::Type),
                                        .unlessRaw = FILTER_HIGH_PASS};
constexpr ParamInfo kParams[] = {
    paramRow("type", 0, 2, 1.0f, false, OnChange::Live, Unit::Plain, "filter response", kTypeNames),
    paramRow("cutoff", 0, 10000, 1.0f, true, OnChange::Live, Unit::Hertz, "base cutoff frequency")
        .warnsUnset(kSilentCutoff),
    paramRow("resonance", 0, 99, 1.0f, true, OnChange::Live, Unit::Plain,
             "base resonance (x 0.01, band-pass x 0.4)"),
    paramRow("cutoff_mod_depth", -10000, 10000, 1.0f, false, OnChange::Live, Unit::Hertz,
             "cutoff change per unit of the cutoff_mod input"),
    paramRow("resonance_mod_depth", 0, 100, 1.0f, false, OnChange::Live, Unit::Plain,
             "resonance change per unit of the resonance_mod input"),
};
static_assert(std::size(kParams) == indexOf(FilterParam::Count));
constexpr InputInfo kInputs[] = {
    {"input", InputDefault::Zero, "audio signal"},
    {"cutoff_mod", InputDefault::Zero, "cutoff modulation, sample by sample"},
    {"resonance_mod", InputDefault::Zero, "resonance modulation, sample by sample"},
};
static_assert(std::size(kInputs) == indexOf(FilterInput::Count));

constexpr float BAND_PASS_RESONANCE_SCALE = 0.4f;
constexpr float RESONANCE_SCALE = 0.01f;
constexpr float BLEND_STEP = 0.006666667f;  // 1/150
constexpr float MIN_BAND_PASS_Q = 0.00001f;
constexpr float MIN_CUTOFF = 10.0f;
constexpr float MAX_CUTOFF = 21950.0f;
constexpr double PI = 3.141592653589793;
constexpr double INV_SAMPLE_RATE = 2.2675736961451248e-05;  // 1/44100
// Damping of the low- and high-pass sections at zero resonance (deliberately not sqrt(2)).
constexpr double DAMPING = 1.4132135623255977;

// Bits, not values: -0 and +0 may design differently, and a NaN repeats its own design exactly.
bool sameDesign(const FilterVoiceState& s, float f, float res, int type) {
  return s.designKnown && type == s.designType &&
         std::bit_cast<uint32_t>(f) == std::bit_cast<uint32_t>(s.designCutoff) &&
         std::bit_cast<uint32_t>(res) == std::bit_cast<uint32_t>(s.designResonance);
}

// The coefficients for the clamped cutoff f; a type other than the three passes the current ones
// through flushDenormal again.
void designCoefficients(FilterVoiceState& s, float f, float res, int type) {
  const double w = static_cast<double>(f) * PI * INV_SAMPLE_RATE;

  double c[5];
  for (int k = 0; k < 5; ++k) c[k] = s.coefficients[k];
  if (type == FILTER_LOW_PASS) {
    const double r = (1.0 - static_cast<double>(res)) * DAMPING;
    const double k = 1.0 / libm::tan(w);
    const double k2 = k * k;
    const double n = 1.0 / ((r * k + 1.0) + k2);
    c[0] = n;
    c[1] = 2.0 * n;
    c[2] = n;
    c[3] = n * 2.0 * (1.0 - k2);
    c[4] = n * (k2 + (1.0 - r * k));
  } else if (type == FILTER_HIGH_PASS) {
    const double r = (1.0 - static_cast<double>(res)) * DAMPING;
    const double t = libm::tan(w);
    const double t2 = t * t;
    const double n = 1.0 / ((r * t + 1.0) + t2);
    c[0] = n;
    c[1] = -2.0 * n;
    c[2] = n;
    c[3] = n * 2.0 * (t2 - 1.0);
    c[4] = n * (t2 + (1.0 - r * t));
  } else if (type == FILTER_BAND_PASS) {
    // Bilinear transform of -2Bs / (s^2 + Bs + omega^2): peak gain 2, inverted.
    const double q = fmaxf2(res, MIN_BAND_PASS_Q);
    const double q2 = libm::pow(q, 2.0);
    const double q3 = libm::pow(q, 3.0);
    const double ww = libm::pow(w, 2.0);
    const double t = 4.0 * q2 + 1.0;
    const double u = std::sqrt(ww * q2 / t);
    const double d = (((q + 4.0 * ww * q3) + 4.0 * q3) + u) + 4.0 * u * q2;
    c[0] = -2.0 * t * u / d;
    c[1] = 0.0;
    c[2] = 2.0 * t * u / d;
    c[3] = (8.0 * ww * q3 - (2.0 * q + 8.0 * q3)) / d;
    c[4] = (((4.0 * ww * q3 + (4.0 * q3 + q)) - 4.0 * u * q2) - u) / d;
  }
  for (int k = 0; k < 5; ++k) s.coefficients[k] = static_cast<float>(flushDenormal(c[k]));
  // Only the three designs depend on nothing but their arguments.
  s.designKnown = type >= FILTER_LOW_PASS && type <= FILTER_BAND_PASS;
  s.designCutoff = f;
  s.designResonance = res;
  s.designType = type;
}

}  // namespace

constexpr std::span<const InputInfo> inputsOf(FilterInput) { return kInputs; }

namespace {

void initFilter(Module& m, const InitContext&) {
  FilterState& s = m.stateAs<FilterState>();
  for (FilterVoiceState& v : s.voices) {
    v.cachedCutoff = FILTER_NEVER_DESIGNED;
    v.x1 = v.x2 = v.y1 = v.y2 = 0.0f;
  }
}

}  // namespace

void designFilter(Module& m, int v, float f, float res) {
  FilterVoiceState& s = m.stateAs<FilterState>().voices[v];
  for (int c = 0; c < 5; ++c) s.previous[c] = s.coefficients[c];

  if (f < MIN_CUTOFF) f = MIN_CUTOFF;
  if (f > MAX_CUTOFF) f = MAX_CUTOFF;
  const int type = truncToInt(m.param(FilterParam::Type));
  if (!sameDesign(s, f, res, type)) designCoefficients(s, f, res, type);

  if (s.cachedCutoff != FILTER_NEVER_DESIGNED) s.blendPending = 1;
}

namespace {

void evalFilter(Module& m) {
  const float* in = pullInput(m, FilterInput::Audio);
  const float* cutoffMod = pullInput(m, FilterInput::CutoffMod);
  const float* resonanceMod = pullInput(m, FilterInput::ResonanceMod);
  const int v = m.context->voice;
  FilterVoiceState& s = m.stateAs<FilterState>().voices[v];

  const int type = truncToInt(m.param(FilterParam::Type));
  const double g = type == FILTER_BAND_PASS ? BAND_PASS_RESONANCE_SCALE : RESONANCE_SCALE;
  const float r0 = static_cast<float>(g * m.param(FilterParam::Resonance));
  const float rm = static_cast<float>(g * m.param(FilterParam::ResonanceModDepth));
  const double cutoffDepth = m.param(FilterParam::CutoffModDepth);
  const double baseCutoff = m.param(FilterParam::Cutoff);

  // The section runs on local copies: stores to the output could alias the state, which would
  // otherwise be reloaded from memory at every sample. All of them hold float values.
  double c0, c1, c2, c3, c4;
  auto loadCoefficients = [&] {
    c0 = s.coefficients[0];
    c1 = s.coefficients[1];
    c2 = s.coefficients[2];
    c3 = s.coefficients[3];
    c4 = s.coefficients[4];
  };
  loadCoefficients();
  bool blend = s.blendPending != 0;
  const bool towardZero = roundsTowardZero();  // the engine's mode; tests may run others
  double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double resonance = static_cast<double>(resonanceMod[i]) * rm + r0;
    const float cutoff =
        static_cast<float>(static_cast<double>(cutoffMod[i]) * cutoffDepth + baseCutoff);
    // The double resonance against the float cache: an unrepresentable value redesigns every
    // sample.
    if (cutoff != s.cachedCutoff || resonance != static_cast<double>(s.cachedResonance) ||
        type != s.cachedType) {
      s.cachedResonance = static_cast<float>(resonance);
      s.cachedType = type;
      designFilter(m, v, cutoff, static_cast<float>(resonance));
      s.cachedCutoff = cutoff;
      loadCoefficients();
      blend = s.blendPending != 0;
    }

    const double x = in[i];
    const double acc = ((c0 * x + c1 * x1) + c2 * x2) - (c4 * y2 + c3 * y1);
    double out;  // a float value
    if (blend) {
      double y = flushDenormal(acc);
      const float* p = s.previous;
      const double yOld = ((p[1] * x1 + p[0] * x) + p[2] * x2) - (p[4] * y2 + p[3] * y1);
      y = y + (yOld - y) * static_cast<double>(BLOCK_FRAMES - i) * static_cast<double>(BLEND_STEP);
      blend = false;
      out = static_cast<float>(y);
    } else {
      out = towardZero ? flushDenormalToFloat(acc) : static_cast<float>(flushDenormal(acc));
    }
    m.output[i] = static_cast<float>(out);
    y2 = y1;
    y1 = out;
    x2 = x1;
    x1 = x;
  }
  s.x1 = static_cast<float>(x1);
  s.x2 = static_cast<float>(x2);
  s.y1 = static_cast<float>(y1);
  s.y2 = static_cast<float>(y2);
  s.blendPending = 0;  // it holds for one sample only
}

}  // namespace

constinit const KindInfo kFilterKind = {
    .code = KIND_FILTER,
    .name = "Filter",
    .meaning = "resonant two-pole low-, high- or band-pass with modulatable cutoff",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalFilter,
    .init = initFilter,
};

}  // namespace corv
