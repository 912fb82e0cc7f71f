// Equalizer (kind 534). Bands are designed from the parameters at every initialisation (none of
// them is automatable) with the Audio EQ Cookbook sections; each voice keeps its own histories.
#include "engine/modules/equalizer.h"

#include <array>
#include <cmath>
#include <cstring>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/flush_denormal.h"

namespace corv {
namespace {

// Types 3..6 design nothing: the band keeps the coefficients it has (zero after a load).
constexpr const char* kTypeNames[] = {"off",         "peaking",     "low_shelf",   "high_shelf",
                                      "undesigned3", "undesigned4", "undesigned5", "undesigned6"};

// Band k's type, frequency, gain and width rows land at k, 8 + k, 16 + k and 24 + k, matching the
// enum's runs and the name offsets used below.
constexpr std::array<ParamInfo, 32> makeParams() {
  constexpr const char* names[32] = {
      "type0",  "type1",  "type2",  "type3",  "type4",  "type5",  "type6",  "type7",
      "freq0",  "freq1",  "freq2",  "freq3",  "freq4",  "freq5",  "freq6",  "freq7",
      "gain0",  "gain1",  "gain2",  "gain3",  "gain4",  "gain5",  "gain6",  "gain7",
      "width0", "width1", "width2", "width3", "width4", "width5", "width6", "width7"};
  std::array<ParamInfo, 32> rows{};
  // The bands are designed at initialisation only.
  constexpr OnChange DESIGNED = OnChange::Rebuild;
  for (int k = 0; k < EQUALIZER_BANDS; ++k) {
    rows[indexOf(nth(EqualizerParam::Type0, k))] =
        paramRow(names[k], -1, 6, 1.0f, false, DESIGNED, Unit::Plain, "band response", kTypeNames);
    rows[indexOf(nth(EqualizerParam::Freq0, k))] =
        paramRow(names[8 + k], 0, 65535, 1.0f, false, DESIGNED, Unit::Hertz,
                 "band centre or corner frequency");
    // designBand turns a step into 1.6 dB, so -15..15 spans -24..24 dB.
    rows[indexOf(nth(EqualizerParam::Gain0, k))] =
        paramRow(names[16 + k], -15, 15, 1.0f, false, DESIGNED, Unit::EqGainStep, "band gain");
    rows[indexOf(nth(EqualizerParam::Width0, k))] =
        paramRow(names[24 + k], -32, 32, 1.0f, false, DESIGNED, Unit::Plain,
                 "band width exponent: Q = 2^(x/8)");
  }
  return rows;
}
constexpr std::array<ParamInfo, 32> kParams = makeParams();
static_assert(kParams.size() == indexOf(EqualizerParam::Count));
constexpr InputInfo kInputs[] = {
    {"input", InputDefault::One, "audio signal (unconnected: the constant 1)"},
};
static_assert(std::size(kInputs) == indexOf(EqualizerInput::Count));

// For 1000 Hz, w0 = 1000 * 2pi / 44100, about 0.1425 rad.
constexpr double RADIANS_PER_HZ = 0.00014247585730565955;  // 2 pi / 44100

static_assert(sizeof(EqualizerState) <= STATE_BYTES);

// Writes one band's five biquad coefficients with a0 divided out, so the filter runs as y = b0 x +
// b1 x1 + b2 x2 - a1 y1 - a2 y2.
void designBand(EqualizerBand& band, double freq, double gainStep, double width, int type) {
  const double w0 = freq * RADIANS_PER_HZ;
  const double cs = libm::cos(w0);
  const double sn = libm::sin(w0);
  // Q = 2^(width / 8): width 8 gives Q = 2, so alpha = sin(w0) / 4; width 0 gives Q = 1.
  const double alpha = sn / (2.0 * libm::pow(2.0, width * 0.125));
  // Starts from the band's own coefficients, so a type outside peaking..high shelf writes back
  // what the band already holds.
  double c[5] = {band.b0, band.b1, band.b2, band.a1, band.a2};
  if (type >= EQ_PEAKING && type <= EQ_HIGH_SHELF) {
    // Step 15 gives 24 dB and a = 10^0.6, about 3.98; step 0 gives a = 1, where each of the three
    // sections has equal numerator and denominator and passes the signal unchanged.
    const double a = libm::pow(10.0, gainStep * 1.6 * 0.025);  // 10^(dB / 40)
    const double sqrtA2Alpha = 2.0 * std::sqrt(a) * alpha;
    if (type == EQ_PEAKING) {
      // Peaking divides by a0 = 1 + alpha / a once; b1 and a1 are both -2 cos(w0) / a0, so c[3]
      // copies c[1].
      const double inv = 1.0 / (alpha / a + 1.0);
      c[0] = (a * alpha + 1.0) * inv;
      c[1] = (-2.0 * cs) * inv;
      c[2] = (1.0 - a * alpha) * inv;
      c[3] = c[1];
      c[4] = (1.0 - alpha / a) * inv;
    } else if (type == EQ_LOW_SHELF) {
      const double a0 = sqrtA2Alpha + ((a + 1.0) + (a - 1.0) * cs);
      c[0] = a * (sqrtA2Alpha + ((a + 1.0) - (a - 1.0) * cs)) / a0;
      c[1] = 2.0 * a * ((a - 1.0) - (a + 1.0) * cs) / a0;
      c[2] = a * (((a + 1.0) - (a - 1.0) * cs) - sqrtA2Alpha) / a0;
      c[3] = -2.0 * ((a - 1.0) + (a + 1.0) * cs) / a0;
      c[4] = (((a + 1.0) + (a - 1.0) * cs) - sqrtA2Alpha) / a0;
    } else {
      const double a0 = ((a + 1.0) - (a - 1.0) * cs) + sqrtA2Alpha;
      c[0] = a * (((a - 1.0) * cs + (a + 1.0)) + sqrtA2Alpha) / a0;
      c[1] = -2.0 * a * ((a + 1.0) * cs + (a - 1.0)) / a0;
      c[2] = a * (((a - 1.0) * cs + (a + 1.0)) - sqrtA2Alpha) / a0;
      c[3] = 2.0 * ((a - 1.0) - (a + 1.0) * cs) / a0;
      c[4] = (((a + 1.0) - (a - 1.0) * cs) - sqrtA2Alpha) / a0;
    }
  }
  // Single-precision accuracy for every coefficient, kept in double.
  band.b0 = flushDenormal(c[0]);
  // flushDenormal runs on every coefficient, designed or kept.
  band.b1 = flushDenormal(c[1]);
  band.b2 = flushDenormal(c[2]);
  band.a1 = flushDenormal(c[3]);
  band.a2 = flushDenormal(c[4]);
}

}  // namespace

constexpr std::span<const InputInfo> inputsOf(EqualizerInput) { return kInputs; }

namespace {

// Designs all eight bands from the current parameters; only the shared coefficients are written,
// and the voices' histories stay as they are.
void initEqualizer(Module& m, const InitContext&) {
  EqualizerState& s = m.stateAs<EqualizerState>();
  for (int k = 0; k < EQUALIZER_BANDS; ++k) {
    designBand(s.bands[k], m.param(nth(EqualizerParam::Freq0, k)),
               m.param(nth(EqualizerParam::Gain0, k)), m.param(nth(EqualizerParam::Width0, k)),
               truncToInt(m.param(nth(EqualizerParam::Type0, k))));
  }
}

void evalEqualizer(Module& m) {
  const float* in = pullInput(m, EqualizerInput::Audio);
  EqualizerState& s = m.stateAs<EqualizerState>();
  // Each voice filters through its own histories, while all voices share the band coefficients.
  EqualizerVoiceState& h = s.voices[m.context->voice];
  float* out = m.output;
  // memmove allows in and out to overlap; the bands then filter out in place, each band's result
  // feeding the next.
  std::memmove(out, in, BLOCK_FRAMES * sizeof(float));

  for (int k = 0; k < EQUALIZER_BANDS; ++k) {
    // Only a negative type skips a band; types 3..6 still run with whatever coefficients the band
    // holds.
    if (m.param(nth(EqualizerParam::Type0, k)) < 0.0f) continue;
    const EqualizerBand& b = s.bands[k];
    // Histories are copied into locals for the Block and written back after it, in double, so they
    // carry between Blocks without rounding to float.
    double x1 = h.x1[k], x2 = h.x2[k], y1 = h.y1[k], y2 = h.y2[k];
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const double x = out[i];
      // Direct form I, using this band's two previous inputs and outputs.
      const double acc = ((b.b0 * x + b.b1 * x1) + b.b2 * x2) - (b.a1 * y1 + b.a2 * y2);
      // y goes through flushDenormal before it becomes both the output sample and the next
      // feedback value.
      const double y = flushDenormal(acc);
      out[i] = static_cast<float>(y);
      y2 = y1;
      y1 = y;
      x2 = x1;
      x1 = x;
    }
    h.x1[k] = x1;
    h.x2[k] = x2;
    h.y1[k] = y1;
    h.y2[k] = y2;
  }
}

}  // namespace

// The bands and per-voice histories all live in the Module's state area, whose size is checked
// above.
constinit const KindInfo kEqualizerKind = {
    .code = KIND_EQUALIZER,
    .name = "Equalizer",
    .meaning = "up to eight cascaded peaking or shelving bands",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalEqualizer,
    .init = initEqualizer,
};

}  // namespace corv
