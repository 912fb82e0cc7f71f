// Routing and utility kinds: no signal memory, no initialisation. Arithmetic in double from float
// operands; every output sample stored as float.
#include <cmath>

#include "engine/base/fatal.h"
#include "engine/base/numeric.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/modules.h"

namespace corv {

void evalOutput(Module& m) {
  const float* left = pullInput(m, 0, ZeroSignal());
  const float* right = pullInput(m, 1, ZeroSignal());
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    m.output[2 * i] = left[i];
    m.output[2 * i + 1] = right[i];
  }
}

void evalMath(Module& m) {
  const float* a = pullInput(m, 0, ZeroSignal());
  const float* b = pullInput(m, 1, ZeroSignal());
  const float* w = pullInput(m, 2, OneSignal());
  const int op = truncToInt(m.param(0));
  const int blend = truncToInt(m.param(5));
  if (op < 0 || op > 2) fatalDataError(EXIT_BAD_MATH_OPERATION);
  const double offsetA = m.param(1), offsetB = m.param(2);
  const double gainA = m.param(3), gainB = m.param(4);
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double ai = a[i];
    const double u = ai * gainA + offsetA;
    const double v = double(b[i]) * gainB + offsetB;
    double r;
    if (op == 0) {
      r = u + v;
    } else if (op == 1) {
      r = u * v;
    } else {
      const double sign = u < 0.0 ? -1.0 : 1.0;
      r = sign * std::pow(std::fabs(u), v);
    }
    const double wi = w[i];
    double mixed;
    switch (blend) {
      case 0:
        mixed = ai + (r - ai) * wi;
        break;
      case 1:
        mixed = ai + (1.0 - wi) * (r - ai);
        break;
      case 2:
        mixed = ai + std::sqrt(wi) * (r - ai);
        break;
      case 3:
        mixed = ai + std::sqrt(1.0 - wi) * (r - ai);
        break;
      default:
        mixed = r;
        break;  // the parameter range keeps blend within 0..3
    }
    m.output[i] = static_cast<float>(mixed);
  }
}

void evalMultiply(Module& m) {
  const float* a = pullInput(m, 0, ZeroSignal());
  const float* b = pullInput(m, 1, ZeroSignal());
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = static_cast<float>(double(b[i]) * a[i]);
}

void evalMixer(Module& m) {
  const float* in[4];
  for (int k = 0; k < 4; ++k) in[k] = pullInput(m, k, ZeroSignal());
  // Accumulated in place: a self-linked Mixer reads its own partial sum.
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const double gain = m.param(k);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      m.output[i] = static_cast<float>(double(m.output[i]) + double(in[k][i]) * gain);
    }
  }
}

void evalConstant(Module& m) {
  const float value = m.param(0);
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = value;
}

void evalTempo(Module& m) {
  const float beatsPerSecond = static_cast<float>(double(m.context->tempo) * double(0.016666668f));
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = beatsPerSecond;
}

void evalVoicePitch(Module& m) {
  const int k = truncToInt(m.param(1));
  const VoiceContext& ctx = *m.context;
  const int n = k == 0 ? ctx.voice : k - 1;
  // A raw byte beyond the range (k > 16) names no voice at all: 0 Hz.
  const float f = (n >= 0 && n < MAX_VOICES) ? ctx.voiceFreq[n] : 0.0f;
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = f;
}

void evalPitch(Module& m) {
  const int mode = truncToInt(m.param(0));
  const double p = m.param(1);
  float d;
  switch (mode) {
    case 0:
      d = static_cast<float>(double(0.01f) * p);
      break;
    case 1:
      d = static_cast<float>(p + 88.0);
      break;
    case 2:
      d = static_cast<float>(12.0 * (p + 90.0));
      break;
    case 3:
      d = static_cast<float>(double(0.1f) * p);
      break;
    case 5:
      d = static_cast<float>(10.0 * p);
      break;
    case 6:
      d = static_cast<float>(100.0 * p);
      break;
    default:
      d = static_cast<float>(p);
      break;  // 4 and anything else: p
  }
  const float* base = pullInput(m, 0, OneSignal());
  const float* mod = pullInput(m, 1, OneSignal());
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double semis = double(mod[i]) * d;
    if (mode <= 2) {
      m.output[i] =
          static_cast<float>(double(base[i]) * std::pow(2.0, semis * double(0.083333336f)));
    } else {
      m.output[i] = static_cast<float>(semis + base[i]);
    }
  }
}

void evalVoiceInput(Module& m) {
  const int voice = m.context->voice;
  const int n = voice >= 5 ? 5 : voice;
  const float* in = pullInput(m, n, ZeroSignal());
  for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = in[i];
}

void evalBusInput(Module& m) {
  const int s = truncToInt(m.param(0));
  const VoiceContext& ctx = *m.context;
  if (s >= 8 && s <= 9) {
    const float* mix = ctx.mixInput ? ctx.mixInput : ZeroSignal();
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = mix[2 * i + (s - 8)];
  } else if (s >= 0 && s < 8 && ctx.sends != nullptr) {
    const float* bus = ctx.sends + BLOCK_FRAMES * s;
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = bus[i];
  } else {
    // Sources 10..15 (a raw field the range excludes) and a context without buses read silence.
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = 0.0f;
  }
}

}  // namespace corv
