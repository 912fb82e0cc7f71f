// PadWavetable (kind 519): at load, up to 50 harmonics are spread into Gaussian bands, given seeded
// random phases and turned by one inverse FFT into a cyclic 262,144-sample wavetable; each voice
// then reads it with Catmull-Rom interpolation from its own seeded start position.
#include "engine/modules/pad_wavetable.h"

#include <kiss_fft.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/park_miller_rng.h"

namespace corv {
namespace {

constexpr int TABLE_SIZE = 262144;
constexpr int TABLE_MASK = TABLE_SIZE - 1;
constexpr int HALF_SIZE = TABLE_SIZE / 2;  // only positive frequencies are filled
constexpr int MAX_HARMONICS = 50;
constexpr float FUNDAMENTAL_F = 130.81f;  // Hz of one table sample per output sample
constexpr float INV_FUNDAMENTAL_F = 0.0076446757f;
constexpr float CENT_F = 0.00083333335f;          // 1/1200
constexpr double HALF_BAND = 1.1337868e-05;       // 1/88200, a double constant
constexpr double BIN_WIDTH = 3.814697265625e-06;  // 1/262144
constexpr double PROFILE_CUTOFF = 14.71280603;
constexpr float PI_F = 3.1415927f;
constexpr float PEAK_FLOOR_F = 1e-5f;

constexpr std::array<ParamInfo, 55> makeParams() {
  constexpr const char* amps[MAX_HARMONICS] = {
      "amp1",  "amp2",  "amp3",  "amp4",  "amp5",  "amp6",  "amp7",  "amp8",  "amp9",  "amp10",
      "amp11", "amp12", "amp13", "amp14", "amp15", "amp16", "amp17", "amp18", "amp19", "amp20",
      "amp21", "amp22", "amp23", "amp24", "amp25", "amp26", "amp27", "amp28", "amp29", "amp30",
      "amp31", "amp32", "amp33", "amp34", "amp35", "amp36", "amp37", "amp38", "amp39", "amp40",
      "amp41", "amp42", "amp43", "amp44", "amp45", "amp46", "amp47", "amp48", "amp49", "amp50"};
  using P = PadWavetableParam;
  std::array<ParamInfo, 55> rows{};
  // Every parameter shapes the table the initialisation builds.
  constexpr OnChange BUILT = OnChange::Rebuild;
  rows[indexOf(P::Harmonics)] =
      paramRow("harmonics", 1, 50, 1.0f, false, BUILT, Unit::Plain, "number of harmonics");
  rows[indexOf(P::Bandwidth)] = paramRow("bandwidth", 1, 127, 1.0f, false, BUILT, Unit::Plain,
                                         "band width of the fundamental, in cents");
  rows[indexOf(P::BandwidthScale)] =
      paramRow("bandwidth_scale", -127, 127, 0.007874016f, false, BUILT, Unit::Plain,
               "exponent with which the band width grows over the harmonics");
  rows[indexOf(P::Falloff)] = paramRow("falloff", 0, 3, 1.0f, false, BUILT, Unit::Plain,
                                       "amplitude fall-off exponent: harmonic h is divided by h^x");
  for (int h = 0; h < MAX_HARMONICS; ++h) {
    rows[indexOf(nth(P::Amp1, h))] = paramRow(amps[h], 0, 32767, 3.051851e-05f, false, BUILT,
                                              Unit::Plain, "amplitude of the harmonic");
  }
  rows[indexOf(P::Seed)] = paramRow("seed", 1, 64, 1.0f, false, BUILT, Unit::Plain,
                                    "seed of the random phases and start positions");
  return rows;
}
constexpr std::array<ParamInfo, 55> kParams = makeParams();
static_assert(kParams.size() == indexOf(PadWavetableParam::Count));
constexpr InputInfo kInputs[] = {
    {"frequency", InputDefault::One, "playback frequency in Hz"},
};
static_assert(std::size(kInputs) == indexOf(PadWavetableInput::Count));

// The wavetable the voices read (2 MiB). The spectrum, the transform's complex output and its plan
// (about 12 MiB) live only during a build.
struct PadExtra : ModuleExtra {
  std::unique_ptr<double[]> wavetable;
};

struct FftPlanDeleter {
  void operator()(kiss_fft_state* plan) const { kiss_fft_free(plan); }
};
using FftPlan = std::unique_ptr<kiss_fft_state, FftPlanDeleter>;

struct PadState {
  double position[MAX_VOICES];  // read position in wavetable samples
};

// Gaussian band of width b at distance x, cut off where it is negligible.
double harmonicProfile(double x, double b) {
  double q = x / b;
  q = q * q;
  if (q > PROFILE_CUTOFF) return 0.0;
  return libm::exp(-q) / b;
}

// Bandwidth of the fundamental in Hz.
double fundamentalBandwidth(float cents) {
  return (libm::pow(2.0, double(cents) * double(CENT_F)) - 1.0) * double(FUNDAMENTAL_F);
}

float bandWidth(int h, double bwHz, float scaleExponent) {
  return static_cast<float>(libm::pow(double(h), double(scaleExponent)) * bwHz * HALF_BAND);
}

// The inverse transform of the spectrum. The spectrum and the plan are freed on return, so a build
// holds at most the spectrum, the output and the plan at once.
std::unique_ptr<kiss_fft_cpx[]> transform(std::unique_ptr<kiss_fft_cpx[]> spectrum) {
  FftPlan plan(kiss_fft_alloc(TABLE_SIZE, 1, nullptr, nullptr));
  if (!plan) throw std::bad_alloc();  // loading only: out of memory ends the load
  auto output = std::make_unique_for_overwrite<kiss_fft_cpx[]>(TABLE_SIZE);
  kiss_fft(plan.get(), spectrum.get(), output.get());
  return output;
}

void buildWavetable(Module& m, PadExtra& pad) {
  auto spectrumOwner = std::make_unique<kiss_fft_cpx[]>(TABLE_SIZE);  // all zero
  kiss_fft_cpx* spectrum = spectrumOwner.get();

  int harmonics = truncToInt(m.param(PadWavetableParam::Harmonics));
  if (harmonics > MAX_HARMONICS) harmonics = MAX_HARMONICS;
  const double falloff = m.param(PadWavetableParam::Falloff);
  const double bwHz = fundamentalBandwidth(m.param(PadWavetableParam::Bandwidth));

  for (int h = 1; h <= harmonics; ++h) {
    double amp =
        double(m.param(nth(PadWavetableParam::Amp1, h - 1))) / libm::pow(double(h), falloff);
    if (h % 2 == 0) amp *= 2.0;  // even harmonics are doubled
    const double a = static_cast<float>(amp);
    const double b = bandWidth(h, bwHz, m.param(PadWavetableParam::BandwidthScale));
    const double g =
        static_cast<float>(double(h) * double(FUNDAMENTAL_F) * double(INV_SAMPLE_RATE_F));
    for (int k = 0; k < HALF_SIZE; ++k) {
      const double x = static_cast<float>(double(k) * BIN_WIDTH - g);
      spectrum[k].r += harmonicProfile(x, b) * a;
    }
  }

  // Random phases, one draw per positive bin (silent ones too), so the sequence never depends on
  // the amplitudes.
  ParkMillerRng rng;
  rng.state = static_cast<uint32_t>(truncToInt(m.param(PadWavetableParam::Seed)));
  for (int k = 0; k < HALF_SIZE; ++k) {
    const double phi = double(rng.nextSigned()) * double(PI_F);
    const double re = spectrum[k].r;
    spectrum[k].i = libm::sin(phi) * re;
    spectrum[k].r = libm::cos(phi) * re;
  }

  const std::unique_ptr<kiss_fft_cpx[]> samples = transform(std::move(spectrumOwner));

  double peak = 0.0;
  for (int k = 0; k < TABLE_SIZE; ++k) {
    const double mag = std::fabs(samples[k].r);
    if (mag > peak) peak = mag;
  }
  if (peak < double(PEAK_FLOOR_F)) peak = PEAK_FLOOR_F;  // a silent spectrum stays silent
  const double scale = peak * 1.4142;
  if (!pad.wavetable) pad.wavetable = std::make_unique_for_overwrite<double[]>(TABLE_SIZE);
  double* table = pad.wavetable.get();
  for (int k = 0; k < TABLE_SIZE; ++k) table[k] = samples[k].r / scale;
}

void seedPositions(Module& m) {
  PadState& s = m.stateAs<PadState>();
  ParkMillerRng rng;
  rng.state = static_cast<uint32_t>(truncToInt(m.param(PadWavetableParam::Seed)));
  for (double& p : s.position) p = double(rng.nextUnit()) * double(TABLE_SIZE);
}

int voiceIndex(const VoiceContext& ctx) {
  return static_cast<unsigned>(ctx.voice) < unsigned(MAX_VOICES) ? ctx.voice : 0;
}

}  // namespace

float padBandWidth(int h, float cents, float scaleExponent) {
  return bandWidth(h, fundamentalBandwidth(cents), scaleExponent);
}

constexpr std::span<const InputInfo> inputsOf(PadWavetableInput) { return kInputs; }

namespace {

void initPadWavetable(Module& m, const InitContext&) {
  buildWavetable(m, m.extraAs<PadExtra>());
  seedPositions(m);
}

// The wavetable the initialisation keeps; the build's transient 12 MiB are not counted.
uint64_t padWavetableLoadBytes(const Module&, int32_t) { return sizeof(double) * TABLE_SIZE; }

void evalPadWavetable(Module& m) {
  const float* freq = pullInput(m, PadWavetableInput::Frequency);
  if (!m.extra) return;  // never initialised: nothing to play
  const double* table = static_cast<PadExtra&>(*m.extra).wavetable.get();
  double& pos = m.stateAs<PadState>().position[voiceIndex(*m.context)];

  pos = std::fmod(pos, double(TABLE_SIZE));
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    // Advanced before reading; negative frequencies hold the position.
    pos += double(fmaxf2(0.0f, freq[i])) * double(INV_FUNDAMENTAL_F);
    const double d = std::floor(pos);
    const double t = pos - d;
    const uint32_t di = static_cast<uint32_t>(truncToInt(d));  // masked below: cyclic
    const double ym1 = table[(di - 1u) & TABLE_MASK];
    const double y0 = table[di & TABLE_MASK];
    const double y1 = table[(di + 1u) & TABLE_MASK];
    const double y2 = table[(di + 2u) & TABLE_MASK];
    m.output[i] =
        static_cast<float>(y0 + 0.5 * t *
                                    ((y1 - ym1) + t * ((2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) +
                                                       t * (3.0 * (y0 - y1) + y2 - ym1))));
  }
}

}  // namespace

constinit const KindInfo kPadWavetableKind = {
    .code = KIND_PAD_WAVETABLE,
    .name = "PadWavetable",
    .meaning = "a seeded wavetable of Gaussian harmonic bands, built at load",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalPadWavetable,
    .init = initPadWavetable,
    .keepsState = true,
    .loadBytes = padWavetableLoadBytes,
    .buildsTable = true,
    .loadWeight = 1,  // a spectrum and its 262,144-point transform
};

}  // namespace corv
