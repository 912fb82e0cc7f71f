// PadWavetable: a reproducible build, the spectrum it encodes, and per-voice playback.
#include <cmath>
#include <vector>

#include "engine/modules/pad_wavetable.h"
#include "tests/module_harness.h"

namespace corv {
namespace {

constexpr double PI = 3.141592653589793;

struct PadSpec {
  float harmonics = 8, bandwidth = 40, bandwidthScale = 0.5f, falloff = 1;
  std::vector<float> amps = {1, 0.5f, 0.25f, 0.8f, 0.1f, 0.3f, 0.6f, 0.2f};
  float seed = 7;
};

class PadTest : public testing::KindTest {
 protected:
  Module& pad(const PadSpec& s) {
    using P = PadWavetableParam;
    Module& m = blank(KIND_PAD_WAVETABLE);
    const auto set = [&](P k, float x) { m.params[indexOf(k)].value = x; };
    set(P::Harmonics, s.harmonics);
    set(P::Bandwidth, s.bandwidth);
    set(P::BandwidthScale, s.bandwidthScale);
    set(P::Falloff, s.falloff);
    for (size_t h = 0; h < s.amps.size(); ++h) set(nth(P::Amp1, static_cast<int>(h)), s.amps[h]);
    set(P::Seed, s.seed);
    initModule(m, true, InitContext{MAX_VOICES});
    return m;
  }
  // Every voice's first Block at `hz`.
  std::vector<float> allVoices(Module& m, float hz) {
    Module& f = source(hz);
    m.inputs[0] = &f;
    std::vector<float> out;
    for (int v = 0; v < MAX_VOICES; ++v) {
      const float* o = run(m, v);
      out.insert(out.end(), o, o + BLOCK_FRAMES);
    }
    return out;
  }
};

// Power of DFT bin k (of the whole signal's length) by the Goertzel recurrence.
double binPower(const std::vector<float>& y, double k) {
  const double w = 2.0 * PI * k / double(y.size());
  const double c = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float x : y) {
    const double s = x + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(PadBandWidth, ScaledByTheDoubleConstantAndRoundedOnce) {
  setEngineRounding();
  // b = h^e x bwHz x 1.1337868e-05 (1/88200, a double constant), rounded once to single precision.
  // In every case a single-precision 1/88200 would give b one unit lower.
  struct Case {
    int h;
    float cents;
    int exponentRaw;  // the exponent is raw x 1/127
  };
  const Case cases[] = {{1, 60, 0}, {12, 40, 64}, {50, 60, 127}, {2, 100, -127}, {1, 8, -40}};
  for (const Case& c : cases) {
    const float exponent = float(c.exponentRaw * double(0.007874016f));
    const double bwHz = (std::pow(2.0, c.cents * double(0.00083333335f)) - 1.0) * double(130.81f);
    const double scaled = std::pow(double(c.h), double(exponent)) * bwHz;
    const float expected = float(scaled * 1.1337868e-05);
    ASSERT_NE(expected, float(scaled * double(1.1337868e-05f))) << c.h << " " << c.cents;
    EXPECT_EQ(padBandWidth(c.h, c.cents, exponent), expected) << c.h << " " << c.cents;
  }
}

TEST_F(PadTest, SameParametersGiveTheSameTableAndPositions) {
  Module& a = pad(PadSpec{});
  Module& b = pad(PadSpec{});
  const std::vector<float> first = allVoices(a, 200.0f);
  EXPECT_EQ(allVoices(b, 200.0f), first);

  // A rebuild (the re-initialisation after a pre-render) reuses the buffers and gives the same
  // table and start positions again.
  const ModuleExtra* buffers = a.extra.get();
  initModule(a, false, InitContext{16});
  EXPECT_EQ(a.extra.get(), buffers);
  EXPECT_EQ(allVoices(a, 200.0f), first);

  PadSpec other;
  other.seed = 8;
  EXPECT_NE(allVoices(pad(other), 200.0f), first);
  // Voices start at different positions of the table.
  EXPECT_NE(std::vector<float>(first.begin(), first.begin() + 150),
            std::vector<float>(first.begin() + 150, first.begin() + 300));
}

TEST_F(PadTest, FrequencyZeroOrBelowFreezesTheVoice) {
  for (float hz : {0.0f, -50.0f}) {
    Module& m = pad(PadSpec{});
    Module& f = source(hz);
    m.inputs[0] = &f;
    const std::vector<float> out = runBlocks(m, 2, 4);
    for (float x : out) ASSERT_EQ(x, out[0]) << hz;
  }
}

TEST_F(PadTest, UnconnectedPlaysAtOneHertz) {
  Module& open = pad(PadSpec{});
  Module& oneHz = pad(PadSpec{});
  Module& f = source(1.0f);
  oneHz.inputs[0] = &f;
  EXPECT_EQ(runBlocks(open, 3, 2), runBlocks(oneHz, 3, 2));
}

TEST_F(PadTest, EvenHarmonicsAreDoubledAndPeakIsNormalised) {
  PadSpec s;
  s.harmonics = 2;
  s.bandwidth = 127;  // a wide band: the bins sample each Gaussian smoothly
  s.bandwidthScale = 0;
  s.falloff = 0;
  s.amps = {1, 1};
  Module& m = pad(s);
  Module& f = source(130.81f);  // about one table sample per output sample
  m.inputs[0] = &f;
  const std::vector<float> y = runBlocks(m, 262144 / BLOCK_FRAMES + 1);
  const std::vector<float> table(y.begin(), y.begin() + 262144);

  // Harmonic h lies around bin h x 777.57 of the 262,144-sample table.
  auto bandPower = [&](int h) {
    double sum = 0.0;
    const int centre = int(std::lround(h * 777.57));
    for (int k = centre - 100; k <= centre + 100; ++k) sum += binPower(table, k);
    return sum;
  };
  EXPECT_NEAR(bandPower(2) / bandPower(1), 4.0, 0.08);  // amplitude 2 x that of harmonic 1

  float peak = 0.0f;
  for (float x : table) peak = std::fmax(peak, std::fabs(x));
  EXPECT_NEAR(peak, 1.0 / 1.4142, 0.01);
}

TEST_F(PadTest, AmplitudesBeyondTheHarmonicCountHaveNoEffect) {
  PadSpec s;
  s.harmonics = 1;
  s.amps = {1, 0};
  const std::vector<float> one = allVoices(pad(s), 300.0f);
  s.amps = {1, 1};
  EXPECT_EQ(allVoices(pad(s), 300.0f), one);
}

TEST_F(PadTest, SilentSpectrumGivesSilence) {
  PadSpec s;
  s.amps.assign(50, 0.0f);
  s.harmonics = 50;
  for (float x : allVoices(pad(s), 440.0f)) ASSERT_EQ(x, 0.0f);
}

}  // namespace
}  // namespace corv
