// Compressor (kind 537): a side-chain gain reducer with an attack/release envelope follower and a
// static curve above the threshold. Distortion (kind 535): a stateless waveshaper.
#include "engine/modules/dynamics.h"

#include <cmath>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"

namespace corv {

namespace {
// Multiplying decibels by this gives the exponent of 10 for a linear amplitude: -20 dB gives 10^-1
// = 0.1.
constexpr float DB_TO_LOG10 = 0.05f;  // 1/20
// Scales the arctangent's range (-pi/2, pi/2) to (-1, 1).
constexpr double TWO_OVER_PI = 0.6366197723675814;

constexpr ParamInfo kCompressorParams[] = {
    paramRow("threshold", -60, 0, 1.0f, false, OnChange::Live, Unit::Decibel,
             "level above which the gain falls"),
    paramRow("slope", 0, 16, 0.0625f, true, OnChange::Live, Unit::Plain,
             "slope of the curve above the threshold (1: no reduction, 0: flat)"),
    paramRow("attack", 1, 128, 0.078125f, true, OnChange::Live, Unit::Milliseconds,
             "envelope attack time"),
    paramRow("release", 1, 256, 1.0f, true, OnChange::Live, Unit::Milliseconds,
             "envelope release time"),
};
// Keeps the row count equal to the enum's count, so a row added or removed on one side only fails
// to compile.
static_assert(std::size(kCompressorParams) == indexOf(CompressorParam::Count));
constexpr InputInfo kCompressorInputs[] = {
    {"input", InputDefault::One, "signal to process (unconnected: the output is the gain)"},
    {"detector", InputDefault::Zero, "side-chain signal the envelope follows"},
};
static_assert(std::size(kCompressorInputs) == indexOf(CompressorInput::Count));

// Indices follow DistortionCurve: 0 none, 1 cubic, 2 arctangent, 3 exponential.
constexpr const char* kCurveNames[] = {"none", "cubic", "arctangent", "exponential"};
// The Distortion multiplies every output sample by gain, so a gain of 0 leaves only zeros.
constexpr UnsetWarning kSilentGain = {"silences the Distortion"};
constexpr ParamInfo kDistortionParams[] = {
    paramRow("curve", 0, 3, 1.0f, false, OnChange::Live, Unit::Plain, "waveshaping curve",
             kCurveNames),
    paramRow("amount", 0, 255, 0.1f, true, OnChange::Live, Unit::Plain,
             "strength of the cubic and arctangent curves"),
    paramRow("pregain", 0, 255, 0.125f, true, OnChange::Live, Unit::Gain,
             "gain before the clip and the curve"),
    paramRow("gain", 0, 255, 0.03125f, true, OnChange::Live, Unit::Gain, "output gain")
        .warnsUnset(kSilentGain),
    paramRow("hard_clip", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "1: clip to -1..1 before the curve"),
};
static_assert(std::size(kDistortionParams) == indexOf(DistortionParam::Count));
constexpr InputInfo kDistortionInputs[] = {{"input", InputDefault::Zero, "signal"}};
static_assert(std::size(kDistortionInputs) == indexOf(DistortionInput::Count));
}  // namespace

// Overloads chosen by the input enum type, each returning its kind's input table as a span.
constexpr std::span<const InputInfo> inputsOf(CompressorInput) { return kCompressorInputs; }
constexpr std::span<const InputInfo> inputsOf(DistortionInput) { return kDistortionInputs; }

// The follower covers 99 % of its distance in n = ms * 44.1 samples, so k^n = 0.01 and k =
// 0.01^(1/n); for 1 ms, n = 44.1 and k is about 0.901 per sample.
float compressorCoefficient(float ms) {
  return static_cast<float>(libm::pow(0.01, 1.0 / (static_cast<double>(ms) * 44100.0 * 0.001)));
}

namespace {

// Zeros the follower of every voice so each starts with no reduction; the coefficient and
// threshold caches are not touched here.
void initCompressor(Module& m, const InitContext&) {
  for (float& e : m.stateAs<CompressorState>().envelope) e = 0.0f;
}

void evalCompressor(Module& m) {
  const float* x = pullInput(m, CompressorInput::Signal);
  const float* sc = pullInput(m, CompressorInput::Detector);
  CompressorState& state = m.stateAs<CompressorState>();
  // The follower as a local for the Block (an output store could alias it), stored back after.
  float e = state.envelope[m.context->voice];
  // The dB value feeds the curve above the threshold; the linear value computed below is what the
  // follower is compared with.
  const double thresholdDb = m.param(CompressorParam::Threshold);
  const double slope = m.param(CompressorParam::Slope);

  // Both coefficients come from ParamResultCache::get, with compressorCoefficient applied to the
  // parameter in milliseconds.
  const double attack = state.attack.get(m.param(CompressorParam::Attack), compressorCoefficient);
  const double release =
      state.release.get(m.param(CompressorParam::Release), compressorCoefficient);
  // Decibels to linear amplitude: -20 dB gives 10^(-20 * 0.05) = 0.1.
  const float threshold = state.threshold.get(m.param(CompressorParam::Threshold), [](float db) {
    return static_cast<float>(libm::pow(10.0, double(db) * static_cast<double>(DB_TO_LOG10)));
  });
  const double invThreshold = 1.0 / static_cast<double>(threshold);
  // A settled follower repeats its level: an equal level above the threshold (so never 0 or NaN)
  // gives the last gain.
  float lastLevel = 0.0f;
  double lastGain = 0.0;

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    // The side-chain measured in threshold units and capped at 1: with a threshold of 0.1, a
    // detector sample of 0.05 gives d = 0.5 and one of 0.3 gives d = 1.
    const float level = static_cast<float>(std::fabs(static_cast<double>(sc[i]) * invThreshold));
    const float d = fminf2(level, 1.0f);
    // Attack while the target is above the follower, release while it is below; a k near 1 moves
    // slowly.
    const double k = d > e ? attack : release;
    // One-pole step: e covers 1 - k of its distance to d each sample, so from e = 0 toward d = 1
    // with k = 0.9 it reaches 0.1.
    e = static_cast<float>(d + (static_cast<double>(e) - d) * k);
    // Above the threshold the curve has the given slope in dB; both branches give T at e = T.
    double g = e;
    if (threshold < e) {
      // The pow is recomputed only when e differs from the previous sample's level above the
      // threshold.
      if (e != lastLevel) {
        lastLevel = e;
        // With e = 1, a threshold of -20 dB and a slope of 0.5: 20 log10(1) = 0, so the exponent
        // is (-20 + 0.5 * 20) * 0.05 = -0.5 and g is about 0.316.
        lastGain = libm::pow(
            10.0,
            (thresholdDb + slope * (20.0 * libm::log10(static_cast<double>(e)) - thresholdDb)) *
                static_cast<double>(DB_TO_LOG10));
      }
      g = lastGain;
    }
    const double xi = x[i];
    // Equal to x * (1 + (g - 1) * e): e blends from no change at e = 0 to the full gain g at e =
    // 1, so the case above gives about 0.316 x; with the signal unconnected x is 1 and the output
    // is that factor.
    m.output[i] = static_cast<float>(xi + (g * xi - xi) * e);
  }
  state.envelope[m.context->voice] = e;
}

void evalDistortion(Module& m) {
  const float* x = pullInput(m, DistortionInput::Signal);
  const double preGain = m.param(DistortionParam::Pregain);
  const double amount = m.param(DistortionParam::Amount);
  const double gain = m.param(DistortionParam::Gain);
  // Any nonzero hard_clip value turns the clamp on.
  const bool clip = m.param(DistortionParam::HardClip) != 0.0f;
  // A value of 0, or any outside 1..3, reaches the default case and leaves the pre-gained signal
  // unshaped.
  const int curve = truncToInt(m.param(DistortionParam::Curve));
  auto preGained = [&](float xi) {
    const float y = static_cast<float>(static_cast<double>(xi) * preGain);
    return clip ? fminf2(fmaxf2(y, -1.0f), 1.0f) : y;
  };

  if (curve == CURVE_ARCTANGENT) {
    // The arctangents of the Block in one batch, under one rounding-mode switch.
    double a[BLOCK_FRAMES];
    // Each entry is amount times the pre-gained sample, replaced in place by its arctangent on the
    // next line.
    for (int i = 0; i < BLOCK_FRAMES; ++i) a[i] = amount * static_cast<double>(preGained(x[i]));
    libm::atanEach(a, a, BLOCK_FRAMES);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      // Rounded to float before the gain, as y is in the loop below.
      const float y = static_cast<float>(a[i] * TWO_OVER_PI);
      m.output[i] = static_cast<float>(static_cast<double>(y) * gain);
    }
    return;
  }
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    float y = preGained(x[i]);
    const double yd = y;
    switch (curve) {
      case CURVE_CUBIC:
        // With amount 0.5, y = 1 becomes 1 - 0.5 = 0.5.
        y = static_cast<float>(yd - amount * libm::pow(yd, 3.0));
        break;
      case CURVE_ARCTANGENT:
        y = static_cast<float>(libm::atan(amount * yd) * TWO_OVER_PI);
        break;
      case CURVE_EXPONENTIAL:
        // Odd-symmetric and bounded by 1 in magnitude: y = 1 gives 1 - e^-1, about 0.632, and y =
        // -1 gives about -0.632.
        y = static_cast<float>(yd > 0.0 ? 1.0 - libm::exp(-yd) : libm::exp(yd) - 1.0);
        break;
      default:
        break;
    }
    m.output[i] = static_cast<float>(static_cast<double>(y) * gain);
  }
}

}  // namespace

constinit const KindInfo kCompressorKind = {
    .code = KIND_COMPRESSOR,
    .name = "Compressor",
    .meaning = "side-chain gain reducer with an attack/release envelope",
    .params = kCompressorParams,
    .inputs = kCompressorInputs,
    .eval = evalCompressor,
    .init = initCompressor,
};
// No init: evalDistortion keeps nothing between Blocks.
constinit const KindInfo kDistortionKind = {
    .code = KIND_DISTORTION,
    .name = "Distortion",
    .meaning = "stateless waveshaper with pre-gain and optional hard clip",
    .params = kDistortionParams,
    .inputs = kDistortionInputs,
    .eval = evalDistortion,
};

}  // namespace corv
