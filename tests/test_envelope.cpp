// Envelope: the segments in both release modes, curves, retrigger, the finished state and the
// per-voice records.
#include <climits>
#include <cmath>
#include <vector>

#include "engine/base/portable_math.h"
#include "engine/modules/envelope.h"
#include "tests/module_harness.h"

namespace corv {
namespace {

constexpr double C = double(0.000022675737f);  // seconds per sample

struct Shape {
  float attack = 0.01f, decay = 0.01f, sustain = 0.5f, release = 0.01f, timeScale = 1.0f;
  float attackCurve = 0, decayCurve = 0, releaseCurve = 0;  // exponent 10^p: 0 is linear
  float retrigger = 0, mode = 0;
};

class EnvelopeTest : public testing::KindTest {
 protected:
  void SetUp() override {
    testing::KindTest::SetUp();
    gateSource = &source(0.0f);
  }
  Module& envelope(const Shape& s) {
    using P = EnvelopeParam;
    Module& m = make(KIND_ENVELOPE,
                     {{P::Attack, s.attack},
                      {P::Decay, s.decay},
                      {P::Sustain, s.sustain},
                      {P::Release, s.release},
                      {P::TimeScale, s.timeScale},
                      {P::AttackCurve, s.attackCurve},
                      {P::DecayCurve, s.decayCurve},
                      {P::ReleaseCurve, s.releaseCurve},
                      {P::Retrigger, s.retrigger},
                      {P::ReleaseMode, s.mode}},
                     MAX_VOICES);
    m.inputs[0] = gateSource;
    return m;
  }
  // Gate high for samples [0, releaseSample), low afterwards; `total` samples of output.
  std::vector<float> note(Module& m, int releaseSample, int total, int voice = 0) {
    std::vector<float> out;
    for (int b = 0; b * BLOCK_FRAMES < total; ++b) {
      for (int i = 0; i < BLOCK_FRAMES; ++i)
        gateSource->output[i] = (b * BLOCK_FRAMES + i) < releaseSample ? 1.0f : 0.0f;
      const float* o = run(m, voice);
      out.insert(out.end(), o, o + BLOCK_FRAMES);
    }
    return out;
  }
  static double t(int sample) { return float(sample * C); }
  EnvelopeVoice& voice(Module& m, int v) { return m.stateAs<EnvelopeState>().voices[v]; }

  Module* gateSource = nullptr;
};

TEST_F(EnvelopeTest, InitialisedVoicesAreFinishedAndSilent) {
  Module& m = envelope(Shape{});
  for (int v = 0; v < MAX_VOICES; ++v) {
    EXPECT_EQ(voice(m, v).counter, 26460000) << v;
    EXPECT_EQ(voice(m, v).finished, 1) << v;
  }
  for (float x : note(m, 0, 600)) ASSERT_EQ(x, 0.0f);
}

TEST_F(EnvelopeTest, AttackDecaySustainRelease) {
  Module& m = envelope(Shape{});  // A = D = R = 0.01 s (441 samples), S = 0.5, linear
  const std::vector<float> out = note(m, 1500, 2400);
  EXPECT_EQ(out[0], 0.0f);  // t = 0 is not inside the attack
  EXPECT_NEAR(out[220], t(220) / 0.01, 1e-6);
  EXPECT_NEAR(out[441], 1.0, 1e-4);
  EXPECT_NEAR(out[660], 1.0 - 0.5 * (t(660) - 0.01) / 0.01, 1e-6);
  EXPECT_EQ(out[1000], 0.5f);
  EXPECT_EQ(out[1500], 0.5f);  // the release sample itself still sustains
  EXPECT_NEAR(out[1720], 0.5 * (1.0 - (t(1720) - t(1500)) / 0.01), 1e-6);
  for (int i = 1945; i < 2400; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(voice(m, 0).finished, 1);
}

TEST_F(EnvelopeTest, CurveExponents) {
  struct Case {
    int curve;  // 0 attack, 1 decay, 2 release
    int sample;
    double expected;
  };
  const double p = std::pow(10.0, double(0.5f));
  const Case cases[] = {
      {0, 220, std::pow(t(220) / 0.01, p)},
      {1, 660, 1.0 - 0.5 * std::pow((t(660) - 0.01) / 0.01, p)},
      {2, 1720, 0.5 * (1.0 - std::pow((t(1720) - t(1500)) / 0.01, p))},
  };
  for (const Case& c : cases) {
    Shape s;
    (c.curve == 0 ? s.attackCurve : c.curve == 1 ? s.decayCurve : s.releaseCurve) = 0.5f;
    Module& m = envelope(s);
    EXPECT_NEAR(note(m, 1500, 1800)[c.sample], c.expected, 1e-5) << c.curve;
  }
}

// Curves changed between Blocks (as automation does) shape every later sample as if they had
// been set from the start: attack, decay and release all run after the change.
TEST_F(EnvelopeTest, CurvesChangedBetweenBlocksActFromTheNextBlock) {
  using P = EnvelopeParam;
  const Shape before{.attackCurve = 0.5f, .decayCurve = -0.3f, .releaseCurve = 0.2f};
  const Shape after{.attackCurve = -0.4f, .decayCurve = 0.6f, .releaseCurve = -0.7f};
  Module& changed = envelope(before);
  Module& steady = envelope(after);
  for (int b = 0; b * BLOCK_FRAMES < 2400; ++b) {
    if (b == 1) {
      changed.params[indexOf(P::AttackCurve)].value = after.attackCurve;
      changed.params[indexOf(P::DecayCurve)].value = after.decayCurve;
      changed.params[indexOf(P::ReleaseCurve)].value = after.releaseCurve;
    }
    for (int i = 0; i < BLOCK_FRAMES; ++i)
      gateSource->output[i] = (b * BLOCK_FRAMES + i) < 1500 ? 1.0f : 0.0f;
    const float* o = run(changed);
    const std::vector<float> got(o, o + BLOCK_FRAMES);
    const float* expected = run(steady);
    if (b == 0) continue;
    for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(got[i], expected[i]) << b << " " << i;
  }
  EXPECT_EQ(voice(changed, 0).finished, 1);
}

// The curves are remembered per envelope time across notes. A note after a parameter change
// must come out as from an Envelope that always had the new values, including the frozen curves of
// a release inside the attack or decay and times beyond what the memos reserved at load.
TEST_F(EnvelopeTest, ANoteAfterAParameterChangeIsAsFromAFreshEnvelope) {
  using P = EnvelopeParam;
  struct Case {
    const char* what;
    P param;
    float value;
    int release;  // sample of the second note's release
  };
  const Case cases[] = {
      {"attack time", P::Attack, 0.02f, 1500},
      {"decay time", P::Decay, 0.005f, 1500},
      {"decay beyond the reserved times", P::Decay, 0.05f, 3000},
      {"time scale", P::TimeScale, 2.0f, 1500},
      {"attack curve", P::AttackCurve, 0.5f, 1500},
      {"decay curve", P::DecayCurve, -0.5f, 1500},
      {"frozen in the attack", P::AttackCurve, -0.3f, 200},
      {"frozen in the decay", P::DecayCurve, 0.4f, 600},
  };
  for (const Case& c : cases) {
    const Shape loaded{.decayCurve = 0.2f, .mode = 1};
    Module& changed = envelope(loaded);
    Module& fresh = envelope(loaded);
    fresh.params[indexOf(c.param)].value = c.value;
    note(changed, 1500, 3600);  // fills the memos with the loaded curves
    changed.params[indexOf(c.param)].value = c.value;
    note(fresh, 1500, 3600);
    EXPECT_EQ(note(changed, c.release, 4200), note(fresh, c.release, 4200)) << c.what;
  }
}

TEST_F(EnvelopeTest, ModeZeroFinishesAttackAndDecayBeforeReleasing) {
  Module& m = envelope(Shape{});
  const std::vector<float> out = note(m, 220, 1500);  // released inside the attack
  EXPECT_NEAR(out[441], 1.0, 1e-4);
  EXPECT_NEAR(out[660], 1.0 - 0.5 * (t(660) - 0.01) / 0.01, 1e-6);
  EXPECT_NEAR(out[1100], 0.5 * (1.0 - (t(1100) - 0.02) / 0.01), 1e-5);  // from S at A + D
  for (int i = 1330; i < 1500; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(EnvelopeTest, ModeOneFallsAtOnceFromTheCurrentLevel) {
  Shape s;
  s.mode = 1;
  {
    Module& m = envelope(s);  // released inside the attack
    const std::vector<float> out = note(m, 220, 900);
    const double reached = t(220) / 0.01;
    EXPECT_NEAR(out[220], reached, 1e-6);
    EXPECT_NEAR(out[400], reached * (1.0 - (t(400) - t(220)) / 0.01), 1e-5);
    for (int i = 665; i < 900; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
  {
    Module& m = envelope(s);  // released inside the decay
    const std::vector<float> out = note(m, 600, 1200);
    const double reached = 1.0 - 0.5 * (t(600) - 0.01) / 0.01;
    EXPECT_NEAR(out[800], reached * (1.0 - (t(800) - t(600)) / 0.01), 1e-5);
    for (int i = 1045; i < 1200; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
}

TEST_F(EnvelopeTest, RetriggerContinuesFromTheCurrentLevel) {
  Shape s;
  s.attack = 0.5f;
  s.retrigger = 1;
  Module& m = envelope(s);
  voice(m, 0).level = 0.4f;
  const std::vector<float> out = note(m, 150, 150);
  EXPECT_EQ(voice(m, 0).offset, 8820);  // 0.4 x 0.5 s x 44100
  // The attack curve is (t/A)^pA through the library power function, also for pA = 1.
  EXPECT_EQ(out[0], float(libm::pow(t(8820) / 0.5, 1.0)));
  EXPECT_NEAR(out[0], 0.4, 1e-6);

  s.retrigger = 0;  // without it a new note starts from 0
  Module& plain = envelope(s);
  voice(plain, 0).level = 0.4f;
  EXPECT_EQ(note(plain, 150, 150)[0], 0.0f);
  EXPECT_EQ(voice(plain, 0).offset, 0);
}

TEST_F(EnvelopeTest, ZeroTimes) {
  Shape noRelease;
  noRelease.release = 0;
  Module& r0 = envelope(noRelease);
  std::vector<float> out = note(r0, 1000, 1200);
  EXPECT_EQ(out[1000], 0.5f);  // the release sample still outputs its value
  EXPECT_EQ(out[1001], 0.0f);
  EXPECT_EQ(voice(r0, 0).finished, 1);

  Shape noTime;
  noTime.timeScale = 0;  // A, D and R all 0
  Module& z = envelope(noTime);
  out = note(z, 300, 450);
  EXPECT_EQ(out[0], 0.0f);
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(out[i], 0.5f) << i;
  for (int i = 301; i < 450; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(EnvelopeTest, CounterStopsAtTheLargestValue) {
  Shape s;
  s.release = 1.0f;
  s.timeScale = 3.0f;
  Module& m = envelope(s);
  note(m, 150, 150);
  voice(m, 0).counter = INT32_MAX - 5;
  const std::vector<float> out = note(m, 300, 300);
  EXPECT_EQ(voice(m, 0).counter, INT32_MAX);
  for (float x : out) ASSERT_EQ(x, 0.5f);  // sustaining: far beyond A + D
}

TEST_F(EnvelopeTest, VoicesAreIndependentAndTheGateDefaultsToTheVoice) {
  Module& m = envelope(Shape{});
  note(m, 10000, 600, 0);
  EXPECT_EQ(voice(m, 15).finished, 1);
  m.inputs[0] = nullptr;  // unconnected: the voice's own gate
  const float* v15 = run(m, 15, OneSignal());
  EXPECT_EQ(v15[0], 0.0f);
  EXPECT_NEAR(v15[100], t(100) / 0.01, 1e-6);
  EXPECT_EQ(voice(m, 0).counter, 600);  // voice 0 untouched by voice 15's Block
}

}  // namespace
}  // namespace corv
