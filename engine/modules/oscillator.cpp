// Oscillator (kind 513): sine, triangle, band-limited sawtooth and pulse, one phase per voice.
// The band-limited waves read 64 shared SawTables, so a sawtooth sample costs one table read and a
// pulse sample two, whatever the harmonic count.
#include "engine/modules/oscillator.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/base/exact_remainder.h"
#include "engine/base/fp_mode.h"
#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"

namespace corv {
namespace {

enum Shape { SHAPE_SINE = 0, SHAPE_TRIANGLE = 1, SHAPE_SAW = 2, SHAPE_PULSE = 3 };
constexpr const char* kShapeNames[] = {"sine", "triangle", "saw", "pulse"};
constexpr const char* kHarmonicLimitNames[] = {"unlimited", "h3",  "h4",  "h6",
                                               "h8",        "h16", "h32", "h64"};

constexpr ParamInfo kParams[] = {
    paramRow("shape", 0, 3, 1.0f, false, OnChange::Live, Unit::Plain, "waveform", kShapeNames),
    paramRow("phase_offset", 0, 255, 0.00390625f, false, OnChange::Live, Unit::Plain,
             "fraction of a cycle added to the phase"),
    paramRow("phase_reset", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "1: the phase restarts at 0 on every rising gate edge"),
    paramRow("harmonic_limit", 0, 7, 1.0f, false, OnChange::Live, Unit::Plain,
             "most harmonics of the saw and pulse (hN: N, fewer at high pitch)",
             kHarmonicLimitNames),
};
static_assert(std::size(kParams) == indexOf(OscillatorParam::Count));
constexpr InputInfo kInputs[] = {
    {"frequency", InputDefault::One, "frequency in Hz (unconnected: 1 Hz)"},
    {"width", InputDefault::Zero, "pulse width, -1..1; 0 is a square wave"},
};
static_assert(std::size(kInputs) == indexOf(OscillatorInput::Count));

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double INV_PI = 0.3183098861837907;
constexpr double INV_TWO_PI = 0.15915494309189535;
constexpr double THIRTY_TWO_PI =
    100.53096491487338;  // keeps the unlimited pulse's argument positive
constexpr double SAW_TABLE_STEP = 0.00014247585730565955;  // 2 pi / 44100
constexpr float TWO_OVER_PI_F = 0.63661975f;
constexpr float TABLE_PER_RADIAN_F = 7018.733f;  // 44100 / (2 pi)
constexpr float PI_F = 3.1415927f;

// Per-voice state: the phase in cycles, wrapped into [0, 1] once per Block.
struct OscillatorState {
  double phase[MAX_VOICES];
};

// All 64 tables in one allocation. Built in the constructor, so the function-local static below
// makes the build happen once and complete before any reader, whichever render or loading thread
// gets there first.
struct SawTables {
  std::unique_ptr<float[]> data;

  SawTables() : data(std::make_unique<float[]>(size_t(SAW_TABLE_COUNT) * SAW_TABLE_LENGTH)) {
    buildSawTables(data.get());
  }
};

const SawTables& sawTables() {
  static const SawTables tables;
  return tables;
}

int voiceIndex(const VoiceContext& ctx) {
  return static_cast<unsigned>(ctx.voice) < unsigned(MAX_VOICES) ? ctx.voice : 0;
}

// floor(x * 44100/(2 pi) + 0.5) brought into the table with a true modulo: angles below zero
// (a pulse width above 1) wrap from the end instead of reading before the table.
int tableIndex(float x) {
  const double u = double(x) * double(TABLE_PER_RADIAN_F) + 0.5;
  // floor is truncation at and above 0, and an index already in the table is its own modulo.
  const int i = u >= 0.0 ? truncToInt(u) : truncToInt(std::floor(u));
  if (static_cast<unsigned>(i) < unsigned(SAW_TABLE_LENGTH)) return i;
  return ((i % SAW_TABLE_LENGTH) + SAW_TABLE_LENGTH) % SAW_TABLE_LENGTH;
}

}  // namespace

constexpr std::span<const InputInfo> inputsOf(OscillatorInput) { return kInputs; }

void buildSawTables(float* dst) {
  // Round toward zero whatever thread builds them, so the tables never depend on the caller.
  ScopedEngineRounding rounding;
  // Table n at entry i is the partial sum of harmonics 1..n, summed in increasing k. One running
  // sum per entry visits the same terms in the same order, so every table is stored as the sum
  // passes its harmonic count: 64 sin calls per entry instead of 2,080.
  double theta = 0.0;
  for (int i = 0; i < SAW_TABLE_LENGTH; ++i) {
    double sum = 0.0;
    double a = TWO_OVER_PI_F;
    for (int k = 1; k <= SAW_TABLE_COUNT; ++k) {
      const double kd = k;
      sum += libm::sin(kd * theta) * (a / kd);
      a = -a;  // odd harmonics +2/pi/k, even ones -2/pi/k
      dst[size_t(k - 1) * SAW_TABLE_LENGTH + i] = static_cast<float>(sum);
    }
    theta += SAW_TABLE_STEP;  // accumulated, not recomputed from i
  }
}

const float* sawTable(int n) { return sawTables().data.get() + size_t(n - 1) * SAW_TABLE_LENGTH; }

double naiveSaw(double x) { return fmodBelowTwice(x + PI, TWO_PI) * INV_PI - 1.0; }

namespace {

// The waves read from the tables at `tables` (sawTables().data): an Oscillator takes that pointer
// once a Block instead of through the tables' first-use guard at every sample.
float sawFrom(const float* tables, float x, int n) {
  if (n == 0) return static_cast<float>(naiveSaw(x));
  return tables[size_t(n - 1) * SAW_TABLE_LENGTH + size_t(tableIndex(x))];
}

double pulseFrom(const float* tables, float x, float w, int n) {
  if (n == 0) {
    double t = std::fmod(double(x) + THIRTY_TWO_PI, TWO_PI);
    return t < (double(w) + 1.0) * PI ? 1.0 : -1.0;
  }
  // The difference of two sawtooths a width apart, levelled by the jump h of the naive wave.
  float f = static_cast<float>(double(x) + PI);
  float d = static_cast<float>(1.0 - double(w));
  double e = PI * double(d);
  float afterJump = static_cast<float>(naiveSaw(PI_F));
  float h = static_cast<float>(double(afterJump) - naiveSaw(static_cast<float>(e + PI)));
  float first = sawFrom(tables, f, n);
  float second = sawFrom(tables, static_cast<float>(double(f) + e), n);
  return 1.0 - (double(first) - double(second)) + double(h);
}

}  // namespace

float sawWave(float x, int n) { return sawFrom(sawTables().data.get(), x, n); }

double pulseWave(float x, float w, int n) { return pulseFrom(sawTables().data.get(), x, w, n); }

int harmonicLimit(int code) {
  static constexpr int kLimits[8] = {0, 3, 4, 6, 8, 16, 32, 64};
  if (code <= 0) return 0;
  return kLimits[code > 7 ? 7 : code];
}

int harmonicCount(float f, int limit) {
  if (limit == 0) return 0;
  // Below 2 Hz counts as 2 Hz; above 22,050 Hz the quotient floors to 0 (the unlimited wave).
  double q = std::floor(22050.0 / double(fmaxf2(2.0f, f)));
  return q < double(limit) ? truncToInt(q) : limit;
}

namespace {

// harmonicCount of the frequency seen last, kept across the samples of a Block: a note's frequency
// input mostly holds still, and the count costs a division. Keyed by the frequency's bits.
class HarmonicCounter {
 public:
  explicit HarmonicCounter(int limit) : limit_(limit) {}
  int operator()(float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    if (!known_ || bits != bits_) {
      known_ = true;
      bits_ = bits;
      count_ = harmonicCount(f, limit_);
    }
    return count_;
  }

 private:
  int limit_;
  bool known_ = false;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// One sample of the waveform at `angle` (radians, 0..2 pi) for frequency f and pulse width w.
double wave(const float* tables, int shape, double angle, float f, float w,
            HarmonicCounter& harmonics) {
  switch (shape) {
    case SHAPE_SINE:
      return libm::sin(angle);
    case SHAPE_TRIANGLE:
      return 1.0 - 4.0 * std::fabs(fmodBelowTwice(angle + HALF_PI, TWO_PI) * INV_TWO_PI - 0.5);
    case SHAPE_SAW:
      return sawFrom(tables, static_cast<float>(angle), harmonics(f));
    case SHAPE_PULSE:
      return pulseFrom(tables, static_cast<float>(angle), w, harmonics(f));
    default:
      return 0.0;
  }
}

void evalOscillator(Module& m) {
  const VoiceContext& ctx = *m.context;
  const int v = voiceIndex(ctx);
  OscillatorState& s = m.stateAs<OscillatorState>();

  const int shape = truncToInt(m.param(OscillatorParam::Shape));
  const float offset = m.param(OscillatorParam::PhaseOffset);
  const bool reset = m.param(OscillatorParam::PhaseReset) != 0.0f;
  const int limit = harmonicLimit(truncToInt(m.param(OscillatorParam::HarmonicLimit)));
  const float* tables = sawTables().data.get();  // the first evaluation of the process builds them

  const float* freq = pullInput(m, OscillatorInput::Frequency);
  const float* width = pullInput(m, OscillatorInput::Width);

  // Sines are taken in one batch after the loop (one rounding-mode switch, not one per sample)
  // unless the frequency input is this Oscillator's own output, which the phase then reads back.
  const bool batch = shape == SHAPE_SINE && freq != m.output;
  double angles[BLOCK_FRAMES];
  HarmonicCounter harmonics(limit);
  double phase = wrap01(s.phase[v]);
  GateDetector& gate = m.gates[v];
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    if (gate.step(ctx.gate[i]) == 1 && reset) phase = 0.0;
    const double angle = wrap01(double(offset) + phase) * TWO_PI;
    if (batch) {
      angles[i] = angle;
    } else {
      m.output[i] = static_cast<float>(wave(tables, shape, angle, freq[i], width[i], harmonics));
    }
    phase += double(freq[i]) * double(INV_SAMPLE_RATE_F);
  }
  if (batch) {
    libm::sinEach(angles, angles, BLOCK_FRAMES);
    for (int i = 0; i < BLOCK_FRAMES; ++i) m.output[i] = static_cast<float>(angles[i]);
  }
  s.phase[v] = phase;
}

}  // namespace

constinit const KindInfo kOscillatorKind = {
    .code = KIND_OSCILLATOR,
    .name = "Oscillator",
    .meaning = "sine, triangle, band-limited saw and pulse, one phase per voice",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalOscillator,
};

}  // namespace corv
