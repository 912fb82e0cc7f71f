// Oscillator: the shared SawTables, the wave functions, the harmonic count and the per-voice phase.
#include <cmath>
#include <thread>
#include <vector>

#include "engine/base/portable_math.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/oscillator.h"
#include "tests/module_harness.h"

namespace corv {
namespace {

constexpr double PI = 3.141592653589793;
constexpr double STEP = double(0.000022675737f);  // phase per Hz per sample

// Runs first in this executable: several threads reach the tables at once, from a rounding mode
// other than the engine's, and all of them see the same complete tables.
TEST(SawTables, ConcurrentFirstUseSeesCompleteTables) {
  std::vector<float> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&seen, t] { seen[t] = sawTable(64)[11025]; });
  }
  for (std::thread& th : threads) th.join();
  for (float v : seen) EXPECT_EQ(v, sawTable(64)[11025]);
  EXPECT_NE(seen[0], 0.0f);
}

// The Fourier series of the rising sawtooth, with the angle computed directly.
double series(int n, int i) {
  const double theta = 2.0 * PI * i / 44100.0;
  double sum = 0.0;
  for (int k = 1; k <= n; ++k) sum += (k % 2 ? 1.0 : -1.0) * (2.0 / PI) / k * std::sin(k * theta);
  return sum;
}

TEST(SawTables, MatchTheSeries) {
  setEngineRounding();
  for (int n = 1; n <= SAW_TABLE_COUNT; ++n) EXPECT_EQ(sawTable(n)[0], 0.0f) << n;
  for (int n : {1, 2, 7, 50, 64}) {
    for (int i : {1, 1000, 11025, 22049, 30000, 44099}) {
      EXPECT_NEAR(sawTable(n)[i], series(n, i), 1e-6) << "n " << n << " i " << i;
    }
  }
  EXPECT_NEAR(sawTable(1)[11025], 0.63661975, 1e-7);  // a single sine of amplitude 2/pi
}

TEST(SawWave, LookupAndUnlimitedWave) {
  setEngineRounding();
  // floor(x * 7018.733 + 0.5) mod 44100; a negative angle wraps from the table's end.
  EXPECT_EQ(sawWave(0.0f, 5), 0.0f);
  EXPECT_EQ(sawWave(1.0f, 5), sawTable(5)[7019]);
  EXPECT_EQ(sawWave(-0.001f, 5), sawTable(5)[44100 - 7]);
  EXPECT_EQ(sawWave(6.2831855f, 5), sawTable(5)[0]);  // 44100.0004 rounds to a full turn
  EXPECT_EQ(naiveSaw(0.0), 0.0);
  EXPECT_NEAR(naiveSaw(PI / 2), 0.5, 1e-12);
  EXPECT_NEAR(naiveSaw(3.1415927f), -1.0, 1e-6);  // just after the jump
  EXPECT_NEAR(sawWave(3.0f, 0), 3.0 / PI, 1e-6);
}

TEST(HarmonicCount, FromFrequencyAndLimit) {
  const int limits[8] = {0, 3, 4, 6, 8, 16, 32, 64};
  for (int code = 0; code < 8; ++code) EXPECT_EQ(harmonicLimit(code), limits[code]);
  struct Case {
    float f;
    int limit;
    int n;
  };
  const Case cases[] = {
      {440.0f, 64, 50},  {11025.0f, 64, 2}, {11025.5f, 64, 1}, {22050.0f, 64, 1},
      {22051.0f, 64, 0}, {0.0f, 8, 8},      {-300.0f, 8, 8},   {2.0f, 64, 64},
      {440.0f, 0, 0},    {440.0f, 16, 16},  {1000.0f, 64, 22},
  };
  for (const Case& c : cases) EXPECT_EQ(harmonicCount(c.f, c.limit), c.n) << c.f << " " << c.limit;
}

TEST(PulseWave, WidthZeroAndOne) {
  setEngineRounding();
  // Unlimited: high for the first (1 + w)/2 of the cycle.
  EXPECT_EQ(pulseWave(1.0f, 0.0f, 0), 1.0);
  EXPECT_EQ(pulseWave(4.0f, 0.0f, 0), -1.0);
  EXPECT_EQ(pulseWave(4.0f, 0.5f, 0), 1.0);
  // Width 1: the unlimited pulse is a constant +1. In the band-limited one the two sawtooths
  // cancel and only the jump term h is left, whose argument e + pi = pi rounds (toward zero) to
  // the float just below pi, before the jump of the naive sawtooth: h = -2, a constant -1.
  for (float x : {0.0f, 1.0f, 3.0f, 4.0f, 6.2f}) {
    EXPECT_EQ(pulseWave(x, 1.0f, 0), 1.0) << x;
    EXPECT_NEAR(pulseWave(x, 1.0f, 64), -1.0, 1e-6) << x;
    EXPECT_NEAR(pulseWave(x, 1.0f, 3), -1.0, 1e-6) << x;
  }
  // Just below 1 the band-limited pulse is high nearly all the cycle.
  EXPECT_NEAR(pulseWave(3.0f, 0.99f, 64), 1.0, 0.05);
  // Band-limited square: near +1 and -1 away from the edges.
  EXPECT_NEAR(pulseWave(float(PI / 2), 0.0f, 64), 1.0, 0.05);
  EXPECT_NEAR(pulseWave(float(3 * PI / 2), 0.0f, 64), -1.0, 0.05);
}

TEST(PulseWave, WidthsBeyondOneStayInsideTheTable) {
  setEngineRounding();
  for (float w : {1.5f, 2.5f, 7.0f, -3.0f, 1e6f}) {
    for (float x : {0.0f, 1.0f, 3.14f, 6.28f}) {
      const double p = pulseWave(x, w, 16);
      EXPECT_TRUE(std::isfinite(p)) << w << " " << x;
      EXPECT_LT(std::fabs(p), 5.0) << w << " " << x;
    }
  }
}

class OscillatorTest : public testing::KindTest {
 protected:
  Module& osc(float shape, float offset = 0.0f, float reset = 0.0f, float limit = 0.0f) {
    using P = OscillatorParam;
    return make(KIND_OSCILLATOR,
                {{P::Shape, shape},
                 {P::PhaseOffset, offset},
                 {P::PhaseReset, reset},
                 {P::HarmonicLimit, limit}},
                MAX_VOICES);
  }
};

TEST_F(OscillatorTest, UnconnectedRunsAsOneHertz) {
  Module& sine = osc(0);
  const float* out = run(sine);
  for (int i : {0, 1, 75, 149}) EXPECT_NEAR(out[i], std::sin(2 * PI * i * STEP), 1e-7) << i;
  EXPECT_EQ(out[0], 0.0f);
  // Pulse with the default width 0: a 1 Hz square, high for the whole first Block.
  Module& pulse = osc(3, 0, 0, 0);
  const float* p = run(pulse);
  for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_NEAR(p[i], 1.0f, 1e-6) << i;
}

TEST_F(OscillatorTest, ShapesAtQuarterCycles) {
  // 11,025 Hz steps a quarter cycle per sample (to within the 1/44100 constant).
  Module& f = source(11025.0f);
  constexpr float SKIP = 99.0f;  // the half cycle sits on the discontinuity of saw and pulse
  struct Case {
    float shape;
    float limit;
    float expected[4];
  };
  const Case cases[] = {
      {0, 0, {0, 1, 0, -1}},
      {1, 0, {0, 1, 0, -1}},
      {2, 0, {0, 0.5f, SKIP, -0.5f}},             // unlimited sawtooth
      {2, 7, {0, 0.63661975f, 0, -0.63661975f}},  // 11,025 Hz: two harmonics
      {3, 0, {1, 1, SKIP, -1}},
      {3, 7, {0, 1.2732395f, SKIP, -1.2732395f}},  // two harmonics: the 4/pi sine
  };
  for (const Case& c : cases) {
    Module& m = osc(c.shape, 0, 0, c.limit);
    m.inputs[0] = &f;
    const float* out = run(m);
    for (int i = 0; i < 4; ++i) {
      if (c.expected[i] == SKIP) continue;
      EXPECT_NEAR(out[i], c.expected[i], 2e-4) << "shape " << c.shape << " sample " << i;
    }
  }
}

// The harmonic count follows the frequency input from sample to sample, within a Block too: a
// slide through 100, 1,000 and 11,025 Hz takes 64, 22 and 2 harmonics.
TEST_F(OscillatorTest, HarmonicCountFollowsTheFrequencyWithinABlock) {
  Module& f = source(0.0f);
  for (int i = 0; i < BLOCK_FRAMES; ++i)
    f.output[i] = i < 100 ? 100.0f : i < 200 ? 1000.0f : 11025.0f;
  for (const float shape : {2.0f, 3.0f}) {
    Module& m = osc(shape, 0, 0, 7);
    m.inputs[0] = &f;
    const float* out = run(m);
    double phase = 0.0;
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const float angle = static_cast<float>(wrap01(phase) * (2 * PI));
      const int n = harmonicCount(f.output[i], 64);
      const double expected = shape == 2.0f ? sawWave(angle, n) : pulseWave(angle, 0.0f, n);
      ASSERT_EQ(out[i], static_cast<float>(expected)) << "shape " << shape << " sample " << i;
      phase += double(f.output[i]) * STEP;
    }
  }
}

TEST_F(OscillatorTest, PhaseResetsOnlyOnARisingEdge) {
  Module& f = source(441.0f);
  auto phaseAt = [](int samples) { return 2 * PI * 441.0 * STEP * samples; };
  for (float reset : {0.0f, 1.0f}) {
    Module& m = osc(0, 0, reset);
    m.inputs[0] = &f;
    const float* b1 = run(m, 0, OneSignal());  // rising edge at sample 0: phase already 0
    EXPECT_EQ(b1[0], 0.0f);
    const float* b2 = run(m, 0, OneSignal());  // held: no edge, the phase runs on
    EXPECT_NEAR(b2[0], std::sin(phaseAt(150)), 1e-6);
    const float* b3 = run(m, 0, RestartSignal());  // falls at sample 0, rises at sample 1
    EXPECT_NEAR(b3[0], std::sin(phaseAt(300)), 1e-6);
    if (reset != 0.0f) {
      EXPECT_EQ(b3[1], 0.0f);
      EXPECT_NEAR(b3[2], std::sin(phaseAt(1)), 1e-6);
    } else {
      EXPECT_NEAR(b3[1], std::sin(phaseAt(301)), 1e-6);
    }
  }
  // The phase offset still applies after a reset.
  Module& shifted = osc(0, 0.25f, 1);
  shifted.inputs[0] = &f;
  run(shifted, 0, OneSignal());
  EXPECT_EQ(run(shifted, 0, RestartSignal())[1], 1.0f);
}

TEST_F(OscillatorTest, VoicesKeepTheirOwnPhase) {
  Module& f = source(441.0f);
  Module& m = osc(0);
  m.inputs[0] = &f;
  run(m, 0);
  run(m, 0);
  const float* v15 = run(m, 15);  // voice 15 starts from phase 0
  EXPECT_EQ(v15[0], 0.0f);
  EXPECT_NEAR(run(m, 0)[0], std::sin(2 * PI * 441.0 * STEP * 300), 1e-6);
}

TEST_F(OscillatorTest, NegativeFrequencyRunsBackwards) {
  Module& f = source(-441.0f);
  Module& m = osc(0);
  m.inputs[0] = &f;
  for (int b = 0; b < 3; ++b) {
    const float* out = run(m);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      ASSERT_NEAR(out[i], -std::sin(2 * PI * 441.0 * STEP * (150 * b + i)), 1e-6) << b << " " << i;
    }
  }
}

// A sine whose frequency input is its own output advances each sample's phase by the value it has
// just written (with offset 1/4 it starts at 1 and climbs on from there).
TEST_F(OscillatorTest, SelfModulatedSineReadsTheSampleItJustWrote) {
  Module& m = osc(0, 0.25f);
  m.inputs[0] = &m;
  double phase = 0.0;
  for (int b = 0; b < 3; ++b) {
    const float* out = run(m);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const float expected =
          static_cast<float>(libm::sin(wrap01(double(0.25f) + phase) * (2.0 * PI)));
      ASSERT_EQ(out[i], expected) << b << " " << i;
      phase += double(expected) * STEP;
    }
  }
}

}  // namespace
}  // namespace corv
