// Compressor (kind 537): a side-chain gain reducer with an attack/release envelope follower and a
// static curve above the threshold. Distortion (kind 535): a stateless waveshaper.
#include "engine/modules/dynamics.h"

#include <cmath>

#include "engine/base/numeric.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/modules.h"

namespace corv {

// Compressor parameters: 0 threshold (dB), 1 slope above it, 2 attack (ms), 3 release (ms).
// Inputs: 0 signal (default one: the module then outputs its gain), 1 detector (default zero).

namespace {
constexpr float DB_TO_LOG10 = 0.05f;  // 1/20
constexpr double TWO_OVER_PI = 0.6366197723675814;
}  // namespace

float compressorCoefficient(float ms) {
  return static_cast<float>(std::pow(0.01, 1.0 / (static_cast<double>(ms) * 44100.0 * 0.001)));
}

void initCompressor(Module& m, const InitContext&) {
  for (float& e : m.stateAs<CompressorState>().envelope) e = 0.0f;
}

void evalCompressor(Module& m) {
  const float* x = pullInput(m, 0, OneSignal());
  const float* sc = pullInput(m, 1, ZeroSignal());
  float& e = m.stateAs<CompressorState>().envelope[m.context->voice];
  const double p0 = m.param(0);
  const double p1 = m.param(1);

  const double attack = compressorCoefficient(m.param(2));
  const double release = compressorCoefficient(m.param(3));
  const float threshold = static_cast<float>(std::pow(10.0, p0 * static_cast<double>(DB_TO_LOG10)));
  const double invThreshold = 1.0 / static_cast<double>(threshold);

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const float level = static_cast<float>(std::fabs(static_cast<double>(sc[i]) * invThreshold));
    const float d = fminf2(level, 1.0f);
    const double k = d > e ? attack : release;
    e = static_cast<float>(d + (static_cast<double>(e) - d) * k);
    // Above the threshold the curve has slope p1 in dB; both branches give T at e = T.
    double g = e;
    if (threshold < e) {
      g = std::pow(10.0, (p0 + p1 * (20.0 * std::log10(static_cast<double>(e)) - p0)) *
                             static_cast<double>(DB_TO_LOG10));
    }
    const double xi = x[i];
    m.output[i] = static_cast<float>(xi + (g * xi - xi) * e);
  }
}

// Distortion parameters: 0 curve, 1 amount a (curves 1 and 2), 2 pre-gain, 3 output gain,
// 4 hard clip before the curve. Input 0 signal (default zero).

void evalDistortion(Module& m) {
  const float* x = pullInput(m, 0, ZeroSignal());
  const double preGain = m.param(2);
  const double amount = m.param(1);
  const double gain = m.param(3);
  const bool clip = m.param(4) != 0.0f;
  const int curve = truncToInt(m.param(0));

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    float y = static_cast<float>(static_cast<double>(x[i]) * preGain);
    if (clip) y = fminf2(fmaxf2(y, -1.0f), 1.0f);
    const double yd = y;
    switch (curve) {
      case CURVE_CUBIC:
        y = static_cast<float>(yd - amount * std::pow(yd, 3.0));
        break;
      case CURVE_ARCTANGENT:
        y = static_cast<float>(std::atan(amount * yd) * TWO_OVER_PI);
        break;
      case CURVE_EXPONENTIAL:
        y = static_cast<float>(yd > 0.0 ? 1.0 - std::exp(-yd) : std::exp(yd) - 1.0);
        break;
      default:
        break;
    }
    m.output[i] = static_cast<float>(static_cast<double>(y) * gain);
  }
}

}  // namespace corv
