// Envelope (kind 514): attack, decay, sustain and release per voice, each moving segment with its
// own curve exponent. A voice whose release has run out is "finished" and writes zeros without
// evaluating any curve until its next note.
#include "engine/modules/envelope.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"

namespace corv {
namespace {

// The segment times size the curve memos at load, but a memo only saves work: a time beyond it is
// computed, so every parameter is heard as it is set.
constexpr const char* CURVE = "curve exponent 10^x of the segment (0: straight)";
constexpr const char* CURVE_EXAMPLE =
    "the segment follows its time fraction t (0..1) raised to 10^x: 0 is straight (t), 1 starts "
    "slowly (t^10), -1 starts fast (t^0.1: 0.79 of the way at a tenth of the time); left unset "
    "it is -1.6 (t^0.025: 0.94 of the way after a tenth of the time), not straight";
// The default curve is the range's lowest, a nearly instant segment, which reads like "no curve".
constexpr UnsetWarning kDefaultCurve = {
    "is not a straight segment but one that jumps almost at once (t^0.025; curve 0 is "
    "straight)"};
// A time scale of 0 makes every segment instant: the release has ended before it starts.
constexpr UnsetWarning kSilentTimeScale = {"silences the Envelope"};
constexpr ParamInfo kParams[] = {
    paramRow("unused", 0, 100, 0.01f, true, OnChange::Live, Unit::Plain,
             "read from the song, no effect"),
    paramRow("attack", 0, 100, 0.01f, true, OnChange::Live, Unit::Seconds,
             "attack time, before the time scale")
        .multipliedBy(EnvelopeParam::TimeScale),
    paramRow("decay", 0, 100, 0.01f, true, OnChange::Live, Unit::Seconds,
             "decay time, before the time scale")
        .multipliedBy(EnvelopeParam::TimeScale),
    paramRow("sustain", 0, 100, 0.01f, true, OnChange::Live, Unit::Gain, "sustain level"),
    paramRow("release", 0, 100, 0.01f, true, OnChange::Live, Unit::Seconds,
             "release time, before the time scale")
        .multipliedBy(EnvelopeParam::TimeScale),
    paramRow("time_scale", 0, 127, 0.03125f, true, OnChange::Live, Unit::Plain,
             "multiplies the attack, decay and release times")
        .warnsUnset(kSilentTimeScale),
    paramRow("attack_curve", -16, 16, 0.1f, true, OnChange::Live, Unit::Plain, CURVE)
        .explained(CURVE_EXAMPLE)
        .warnsUnset(kDefaultCurve),
    paramRow("decay_curve", -16, 16, 0.1f, true, OnChange::Live, Unit::Plain, CURVE)
        .explained(CURVE_EXAMPLE)
        .warnsUnset(kDefaultCurve),
    paramRow("release_curve", -16, 16, 0.1f, true, OnChange::Live, Unit::Plain, CURVE)
        .explained(CURVE_EXAMPLE)
        .warnsUnset(kDefaultCurve),
    paramRow("retrigger", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "1: a new note starts its attack at the voice's current level"),
    paramRow("release_mode", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "1: a release during attack or decay falls at once; 0: they finish first"),
};
static_assert(std::size(kParams) == indexOf(EnvelopeParam::Count));
constexpr InputInfo kInputs[] = {
    {"gate", InputDefault::Gate, "gate signal; a rising edge starts, a falling one releases"},
};
static_assert(std::size(kInputs) == indexOf(EnvelopeInput::Count));

constexpr double HELD_RELEASE = 10000000.0;  // release start while the gate is held: never

// The sample count where a segment of `seconds` ends, clamped to 0..MAX_ENTRIES (a NaN to 0): the
// first decay time and the memo sizes.
int32_t samplesOf(double seconds) {
  const double n = seconds * double(SAMPLE_RATE);
  return n > 0.0 ? truncToInt(std::fmin(n, double(CurveMemo::MAX_ENTRIES))) : 0;
}
int32_t firstDecayTime(float A) { return samplesOf(A); }

// A segment's time in seconds after the time scale.
float scaledTime(const Module& m, EnvelopeParam p) {
  return static_cast<float>(double(m.param(p)) * m.param(EnvelopeParam::TimeScale));
}

float curvePower(float curve) { return static_cast<float>(libm::pow(10.0, double(curve))); }

// The values derived from the parameters once per Block, each stored in single precision.
struct EnvelopeShape {
  float A, D, S, R;
  float pA, pD, pR;
  bool retrigger;
  bool mode;  // true: a release during attack or decay falls at once from the current level

  EnvelopeShape(const Module& m, ParamResultCache (&powers)[3])
      : A(scaledTime(m, EnvelopeParam::Attack)),
        D(scaledTime(m, EnvelopeParam::Decay)),
        S(m.param(EnvelopeParam::Sustain)),
        R(scaledTime(m, EnvelopeParam::Release)),
        pA(powers[0].get(m.param(EnvelopeParam::AttackCurve), curvePower)),
        pD(powers[1].get(m.param(EnvelopeParam::DecayCurve), curvePower)),
        pR(powers[2].get(m.param(EnvelopeParam::ReleaseCurve), curvePower)),
        retrigger(truncToInt(m.param(EnvelopeParam::Retrigger)) != 0),
        mode(truncToInt(m.param(EnvelopeParam::ReleaseMode)) != 0) {}
};

// The envelope time of sample count n in seconds, as a float.
float secondsOf(int32_t n) { return static_cast<float>(double(n) * double(INV_SAMPLE_RATE_F)); }

// The attack and decay curves of one shape at a time n, through the Module's memos.
struct ShapeCurves {
  const EnvelopeShape& e;
  EnvelopeMemos& memos;

  ShapeCurves(const EnvelopeShape& shape, EnvelopeMemos& m) : e(shape), memos(m) {
    memos.attack.use({std::bit_cast<uint32_t>(e.A), std::bit_cast<uint32_t>(e.pA), 0}, 0);
    memos.decay.use(
        {std::bit_cast<uint32_t>(e.A), std::bit_cast<uint32_t>(e.D), std::bit_cast<uint32_t>(e.pD)},
        firstDecayTime(e.A));
  }
  // (t / A)^pA and ((t - A) / D)^pD with t the time n in seconds.
  double attack(int32_t n) const {
    return memos.attack.at(n, [&] { return libm::pow(double(secondsOf(n)) / e.A, double(e.pA)); });
  }
  double decay(int32_t n) const {
    return memos.decay.at(
        n, [&] { return libm::pow((double(secondsOf(n)) - e.A) / e.D, double(e.pD)); });
  }
};

// Level at envelope time n with the release recorded at time releaseAt (both in samples;
// releaseAt < 0 while held). Sets `finished` once the release has run its course.
double envelopeLevel(const ShapeCurves& curves, int32_t n, int32_t releaseAt, uint8_t& finished) {
  const EnvelopeShape& e = curves.e;
  const double t = secondsOf(n), r = secondsOf(releaseAt);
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
      V = static_cast<float>(1.0 - libm::pow((t - r) / R, double(e.pR)));
    }
  } else {
    E = U;  // attack and decay finish first, then the release starts from the sustain level
  }

  if (t > E + R) {
    finished = 1;
    return 0.0;
  }
  if (!frozen && t > E) return S * (1.0 - libm::pow((t - E) / R, double(e.pR)));
  if (!frozen && t > U) return S;
  // Frozen, E is the release time r: the curves at time releaseAt.
  if (t > A && E > A) {
    if (frozen) return ((S - 1.0) * curves.decay(releaseAt) + 1.0) * V;
    return (S - 1.0) * curves.decay(n) + 1.0;
  }
  if (A > 1e-8 && t > 0.0) {
    if (frozen) return curves.attack(releaseAt) * V;
    return curves.attack(n);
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

constexpr std::span<const InputInfo> inputsOf(EnvelopeInput) { return kInputs; }

namespace {
void initEnvelope(Module& m, const InitContext&) {
  EnvelopeState& st = m.stateAs<EnvelopeState>();
  for (EnvelopeVoice& s : st.voices) {
    s.counter = ENVELOPE_IDLE_COUNTER;
    s.finished = 1;
  }
  const EnvelopeMemoSize size = envelopeMemoSize(m);
  EnvelopeMemos& memos = m.extraAs<EnvelopeMemos>();
  memos.attack.reserve(size.attack);
  memos.decay.reserve(size.decay);
}

uint64_t envelopeLoadBytes(const Module& m, int32_t) { return envelopeMemoSize(m).bytes(); }
}  // namespace

EnvelopeMemoSize envelopeMemoSize(const Module& m) {
  // Every time of the segment, its end included, and one more for the float rounding of times.
  auto entries = [&](EnvelopeParam p) {
    return std::min(samplesOf(scaledTime(m, p)) + 2, CurveMemo::MAX_ENTRIES);
  };
  return {entries(EnvelopeParam::Attack), entries(EnvelopeParam::Decay)};
}

uint64_t EnvelopeMemoSize::bytes() const {
  return (uint64_t(attack) + uint64_t(decay)) * (sizeof(double) + sizeof(uint8_t)) +
         sizeof(EnvelopeMemos);
}

void CurveMemo::reserve(int32_t entries) {
  entries = std::clamp(entries, 0, MAX_ENTRIES);
  if (entries <= capacity_) return;
  values_.reset(new double[entries]);  // left uninitialised: a value is read only once known
  known_ = std::make_unique<uint8_t[]>(entries);
  capacity_ = entries;
  touched_ = 0;
}

void CurveMemo::use(const std::array<uint32_t, 3>& key, int32_t first) {
  if (keyed_ && key == key_ && first == first_) return;
  if (touched_ > 0) std::memset(known_.get(), 0, static_cast<size_t>(touched_));
  touched_ = 0;
  key_ = key;
  keyed_ = true;
  first_ = first;
}

namespace {
void evalEnvelope(Module& m) {
  const VoiceContext& ctx = *m.context;
  EnvelopeState& state = m.stateAs<EnvelopeState>();
  const int v = voiceIndex(ctx);
  const float* gate = pullInput(m, EnvelopeInput::Gate);
  // The voice's record and gate detector as locals for the Block, stored back after it: in place,
  // every output store could alias them and force them back through memory at every sample.
  EnvelopeVoice s = state.voices[v];
  GateDetector detector = m.gates[v];
  // The derived values (three cached powers among them) are computed on first need only, so a
  // finished voice whose gate stays low costs no curve arithmetic at all.
  std::optional<EnvelopeShape> shape;
  auto derived = [&]() -> const EnvelopeShape& {
    return shape ? *shape : shape.emplace(m, state.curvePowers);
  };
  std::optional<ShapeCurves> curves;

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const int edge = detector.step(gate[i]);
    if (edge == 1) {
      s.counter = 0;
      // Retrigger: start the clock where the attack curve reaches the current level.
      const EnvelopeShape& e = derived();
      s.offset =
          e.retrigger
              ? truncToInt(libm::pow(double(s.level), 1.0 / double(e.pA)) * double(e.A) * 44100.0)
              : 0;
      s.releaseAt = -1;
      s.finished = 0;
    } else if (edge == 2) {
      s.releaseAt = envelopeTime(s);
    }
    float value = 0.0f;
    if (!s.finished) {
      if (!curves) curves.emplace(derived(), m.extraAs<EnvelopeMemos>());
      value = static_cast<float>(envelopeLevel(*curves, envelopeTime(s), s.releaseAt, s.finished));
    }
    s.level = value;
    m.output[i] = value;
    if (s.counter != INT32_MAX) ++s.counter;
  }
  state.voices[v] = s;
  m.gates[v] = detector;
}

}  // namespace

constinit const KindInfo kEnvelopeKind = {
    .code = KIND_ENVELOPE,
    .name = "Envelope",
    .meaning = "attack, decay, sustain and release with a curve per segment",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalEnvelope,
    .init = initEnvelope,
    .loadBytes = envelopeLoadBytes,
};

}  // namespace corv
