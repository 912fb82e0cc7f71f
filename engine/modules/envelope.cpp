// Envelope (kind 514): attack, decay, sustain and release per voice, each moving segment with its
// own curve exponent. A voice whose release has run out is "finished" and writes zeros without
// evaluating any curve until its next note.
#include "engine/modules/envelope.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/base/numeric.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/modules.h"

namespace corv {
namespace {

// Parameters: 0 unused, 1 attack, 2 decay, 3 sustain, 4 release, 5 time scale, 6..8 attack, decay
// and release curves (exponents 10^p), 9 retrigger from current level, 10 release mode.
constexpr double HELD_RELEASE = 10000000.0;  // release start while the gate is held: never

// The values derived from the parameters once per Block, each stored in single precision.
struct EnvelopeShape {
  float A, D, S, R;
  float pA, pD, pR;
  bool retrigger;
  bool mode;  // true: a release during attack or decay falls at once from the current level

  explicit EnvelopeShape(const Module& m)
      : A(static_cast<float>(double(m.param(1)) * m.param(5))),
        D(static_cast<float>(double(m.param(2)) * m.param(5))),
        S(m.param(3)),
        R(static_cast<float>(double(m.param(4)) * m.param(5))),
        pA(static_cast<float>(std::pow(10.0, double(m.param(6))))),
        pD(static_cast<float>(std::pow(10.0, double(m.param(7))))),
        pR(static_cast<float>(std::pow(10.0, double(m.param(8))))),
        retrigger(truncToInt(m.param(9)) != 0),
        mode(truncToInt(m.param(10)) != 0) {}
};

// Level at envelope time t with the release recorded at r (both seconds; r < 0 while held).
// Sets `finished` once the release has run its course.
double envelopeLevel(const EnvelopeShape& e, double t, double r, uint8_t& finished) {
  const double A = e.A, D = e.D, S = e.S, R = e.R;
  const double U = A + D;  // end of the decay
  double E = HELD_RELEASE;
  bool frozen = false;  // released during attack or decay in mode 1: the level reached is scaled
  double V = 1.0;
  if (r < 0.0) {
    E = HELD_RELEASE;
  } else if (r > U) {
    E = r;
  } else if (e.mode) {
    E = r;
    if (t > r) {
      frozen = true;
      V = static_cast<float>(1.0 - std::pow((t - r) / R, double(e.pR)));
    }
  } else {
    E = U;  // attack and decay finish first, then the release starts from the sustain level
  }

  if (t > E + R) {
    finished = 1;
    return 0.0;
  }
  if (!frozen && t > E) return S * (1.0 - std::pow((t - E) / R, double(e.pR)));
  if (!frozen && t > U) return S;
  if (t > A && E > A) {
    if (frozen) return ((S - 1.0) * std::pow((E - A) / D, double(e.pD)) + 1.0) * V;
    return (S - 1.0) * std::pow((t - A) / D, double(e.pD)) + 1.0;
  }
  if (A > 1e-8 && t > 0.0) {
    if (frozen) return std::pow(E / A, double(e.pA)) * V;
    return std::pow(t / A, double(e.pA));
  }
  return 0.0;
}

int voiceIndex(const VoiceContext& ctx) {
  return static_cast<unsigned>(ctx.voice) < unsigned(MAX_VOICES) ? ctx.voice : 0;
}

// offset + counter in 32-bit two's complement, without signed overflow.
int32_t envelopeTime(const EnvelopeVoice& s) {
  return static_cast<int32_t>(static_cast<uint32_t>(s.offset) + static_cast<uint32_t>(s.counter));
}

}  // namespace

void initEnvelope(Module& m, const InitContext&) {
  EnvelopeState& st = m.stateAs<EnvelopeState>();
  for (EnvelopeVoice& s : st.voices) {
    s.counter = ENVELOPE_IDLE_COUNTER;
    s.finished = 1;
  }
}

void evalEnvelope(Module& m) {
  const VoiceContext& ctx = *m.context;
  EnvelopeVoice& s = m.stateAs<EnvelopeState>().voices[voiceIndex(ctx)];
  GateDetector& detector = m.gates[voiceIndex(ctx)];
  const float* gate = pullInput(m, 0, ctx.gate);
  // The derived values (three powers among them) are computed on first need only, so a finished
  // voice whose gate stays low costs no curve arithmetic at all.
  std::optional<EnvelopeShape> shape;
  auto derived = [&]() -> const EnvelopeShape& { return shape ? *shape : shape.emplace(m); };

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const int edge = detector.step(gate[i]);
    if (edge == 1) {
      s.counter = 0;
      // Retrigger: start the clock where the attack curve reaches the current level.
      const EnvelopeShape& e = derived();
      s.offset =
          e.retrigger
              ? truncToInt(std::pow(double(s.level), 1.0 / double(e.pA)) * double(e.A) * 44100.0)
              : 0;
      s.releaseAt = -1;
      s.finished = 0;
    } else if (edge == 2) {
      s.releaseAt = envelopeTime(s);
    }
    float value = 0.0f;
    if (!s.finished) {
      const float t = static_cast<float>(double(envelopeTime(s)) * double(INV_SAMPLE_RATE_F));
      const float r = static_cast<float>(double(s.releaseAt) * double(INV_SAMPLE_RATE_F));
      value = static_cast<float>(envelopeLevel(derived(), t, r, s.finished));
    }
    s.level = value;
    m.output[i] = value;
    if (s.counter != INT32_MAX) ++s.counter;
  }
}

}  // namespace corv
