// Compressor (537) and Distortion (535).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/portable_math.h"
#include "engine/modules/dynamics.h"
#include "module_harness.h"

namespace corv {
namespace {

using testing::fill;
using testing::ModuleTest;

// Fixture for the Compressor tests; its helper writes one fixed test signal into a source Module.
class CompressorTest : public ModuleTest {
 protected:
  static void signal(Module& src) {
    // The -0.05 offset keeps the wave from being symmetric, so its samples run from about -0.95 to
    // 0.85. Every test that uses it fills the source once, so later Blocks see the same samples
    // again.
    for (int i = 0; i < BLOCK_FRAMES; ++i) src.output[i] = 0.9f * std::sin(0.21 * i) - 0.05f;
  }
};

TEST_F(CompressorTest, CoefficientsCloseNinetyNinePercentInTheGivenTime) {
  struct Case {
    float ms, coefficient;
  };
  // 256 ms: 0.99959217... truncates to 0.99959213, one unit below the nearest float 0.99959219.
  for (const Case c :
       {Case{1.0f, 0.90084177f}, Case{10.0f, 0.98961174f}, Case{256.0f, 0.99959213f}}) {
    // The check compares exact float values, not a tolerance, so the rounding of the coefficient
    // is part of what is tested.
    EXPECT_EQ(compressorCoefficient(c.ms), c.coefficient) << c.ms;
  }
}

// Only input 0 is fed. With input 1 unconnected, the output must equal the input exactly over
// several Blocks.
TEST_F(CompressorTest, WithoutDetectorTheSignalPassesExactly) {
  Module& m = make(KIND_COMPRESSOR, {{CompressorParam::Threshold, -30.0f},
                                     {CompressorParam::Slope, 0.25f},
                                     {CompressorParam::Attack, 1.0f},
                                     {CompressorParam::Release, 50.0f}});
  Module& src = feed(m, 0);
  signal(src);
  for (int block = 0; block < 3; ++block) {
    const float* out = run(m);
    for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(out[i], src.output[i]);
  }
  // The envelope never leaves zero, so no gain is ever applied.
  EXPECT_EQ(m.stateAs<CompressorState>().envelope[0], 0.0f);
}

TEST_F(CompressorTest, FirstSampleOfAFullDetectorMovesTheEnvelopeByTheAttack) {
  // Unconnected input 0: the output is the gain 1 + (g - 1) e; at threshold 0 dB, g = e.
  Module& m = make(KIND_COMPRESSOR, {{CompressorParam::Threshold, 0.0f},
                                     {CompressorParam::Slope, 1.0f},
                                     {CompressorParam::Attack, 1.0f},
                                     {CompressorParam::Release, 100.0f}});
  // Input 1 is the detector. Its level drives the envelope, while input 0 is the signal that gets
  // scaled.
  Module& detector = feed(m, 1);
  fill(detector, 0.0f);
  detector.output[0] = 4.0f;  // capped at the threshold
  const float* out = run(m);
  // Worked example: e = 1 - 0.90084177 = 0.09915823, so out[0] = 1 - e + e² ≈ 0.91067413.
  const double e = 1.0 - double(compressorCoefficient(1.0f));
  EXPECT_NEAR(out[0], 1.0 - e + e * e, 1e-6);
  // Then the release pulls the envelope back towards zero.
  EXPECT_LT(m.stateAs<CompressorState>().envelope[0], e);
  EXPECT_GT(m.stateAs<CompressorState>().envelope[0], 0.0f);
}

TEST_F(CompressorTest, SteadyLoudDetectorSettlesOnTheCurveGain) {
  struct Case {
    float threshold, slope, gain;
  };
  // Far above -20 dB with slope 0.5 the gain tends to 10^(-20 x 0.5 / 20); at 0 dB, to 1.
  for (const Case c : {Case{-20.0f, 0.5f, 0.31622776f}, Case{0.0f, 0.5f, 1.0f}}) {
    Module& m = make(KIND_COMPRESSOR, {{CompressorParam::Threshold, c.threshold},
                                       {CompressorParam::Slope, c.slope},
                                       {CompressorParam::Attack, 0.5f},
                                       {CompressorParam::Release, 20.0f}});
    Module& src = feed(m, 0);
    signal(src);
    // A detector of 10 is 100 times the -20 dB threshold of 0.1, which clamps the envelope to 1.
    // The gain is then g itself: 10^((-20 + 0.5 × 20) / 20) ≈ 0.3162. At 0 dB the threshold is 1,
    // so e = 1 never exceeds it and g = 1.
    fill(feed(m, 1), 10.0f);
    // runBlocks returns all 20 Blocks one after another. Only the last Block is checked, after the
    // envelope has settled.
    std::vector<float> out = runBlocks(m, 20);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      ASSERT_NEAR(out[out.size() - BLOCK_FRAMES + i], c.gain * src.output[i], 1e-5) << c.threshold;
    }
  }
}

// With instant attack and release the envelope is the detector level itself, so each sample's
// gain must follow its own level: held, changing, dipping below the threshold, clamped to 1.
TEST_F(CompressorTest, GainFollowsTheEnvelopeSampleBySample) {
  const double thresholdDb = -20.0, slope = 0.5;
  Module& m = make(KIND_COMPRESSOR, {{CompressorParam::Threshold, float(thresholdDb)},
                                     {CompressorParam::Slope, float(slope)}});
  // A zero time gives coefficient 0, which makes attack and release instant.
  ASSERT_EQ(compressorCoefficient(0.0f), 0.0f);
  // A constant input of 1 makes each output sample equal to the gain alone.
  fill(feed(m, 0), 1.0f);
  Module& detector = feed(m, 1);
  const float levels[] = {0.05f, 0.05f, 0.05f, 0.005f, 0.05f, 0.07f, 0.05f, 0.3f, 0.2f, 0.05f};
  fill(detector, 0.0f);
  for (size_t i = 0; i < std::size(levels); ++i) detector.output[i] = levels[i];
  // The threshold is converted with the float 0.05 factor, so the reference keeps the module's
  // rounding.
  const float threshold = static_cast<float>(libm::pow(10.0, thresholdDb * double(0.05f)));
  const float* out = run(m);
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    // Example with a threshold near 0.1: level 0.05 gives e = 0.5, above the threshold. Then 20
    // log10(0.5) ≈ -6.02, so g = 10^((-20 + 0.5 × 13.98) / 20) ≈ 0.2236, and out ≈ 1 + (0.2236 -
    // 1) × 0.5 ≈ 0.612.
    const float e = std::min(
        static_cast<float>(std::fabs(double(detector.output[i]) * (1.0 / double(threshold)))),
        1.0f);
    double g = e;
    if (threshold < e) {
      g = libm::pow(10.0,
                    (thresholdDb + slope * (20.0 * libm::log10(e) - thresholdDb)) * double(0.05f));
    }
    // An exact equality holds only because the reference repeats the module's order of steps and
    // precisions.
    EXPECT_EQ(out[i], static_cast<float>(1.0 + (g - 1.0) * e)) << "sample " << i;
  }
}

// A threshold, attack or release changed between Blocks (as automation does) acts from the next
// Block as if it had been set from the start (the detector is silent before, so the envelopes
// agree).
TEST_F(CompressorTest, ParametersChangedBetweenBlocksActFromTheNextBlock) {
  using P = CompressorParam;
  const std::vector<ParamValue> start = {
      {P::Threshold, -20.0f}, {P::Slope, 0.5f}, {P::Attack, 1.0f}, {P::Release, 30.0f}};
  for (const ParamValue change : {ParamValue{P::Threshold, -6.0f}, ParamValue{P::Attack, 5.0f},
                                  ParamValue{P::Release, 2.0f}}) {
    Module& changed = make(KIND_COMPRESSOR, start);
    std::vector<ParamValue> later = start;
    for (ParamValue& p : later)
      if (p.index == change.index) p.value = change.value;
    Module& steady = make(KIND_COMPRESSOR, later);
    // Both modules run one Block with a silent detector, so their envelopes stay equal before the
    // change.
    for (Module* m : {&changed, &steady}) {
      signal(feed(*m, 0));
      fill(feed(*m, 1), 0.0f);
      run(*m);
      // Runs of 30 loud samples and 20 quiet ones make the second Block use both the attack and
      // the release.
      for (int i = 0; i < BLOCK_FRAMES; ++i) m->inputs[1]->output[i] = i % 50 < 30 ? 0.9f : 0.05f;
    }
    // Only this one parameter differs from the steady module, and it is set between the two
    // Blocks.
    changed.params[change.index].value = change.value;
    const float* o = run(changed);
    const std::vector<float> got(o, o + BLOCK_FRAMES);
    const float* expected = run(steady);
    for (int i = 0; i < BLOCK_FRAMES; ++i)
      ASSERT_EQ(got[i], expected[i]) << change.index << " " << i;
  }
}

TEST_F(CompressorTest, VoicesFollowTheirOwnEnvelopes) {
  Module& m = make(KIND_COMPRESSOR,
                   {{CompressorParam::Threshold, -10.0f},
                    {CompressorParam::Slope, 0.5f},
                    {CompressorParam::Attack, 1.0f},
                    {CompressorParam::Release, 10.0f}},
                   2);
  Module& detector = feed(m, 1);
  fill(detector, 1.0f);
  // Voice 0 gets a full detector (level 1 against a threshold of about 0.316, clamped to 1). Voice
  // 1 then runs with silence.
  run(m, 0);
  fill(detector, 0.0f);
  run(m, 1);
  EXPECT_GT(m.stateAs<CompressorState>().envelope[0], 0.9f);
  // Voice 1's envelope stays 0 after voice 0 attacked, so each voice has its own envelope.
  EXPECT_EQ(m.stateAs<CompressorState>().envelope[1], 0.0f);
}

// ---------------------------------------------------------------------------------------------
class DistortionTest : public ModuleTest {
 protected:
  using P = DistortionParam;
  // Output for each input value with the given parameters.
  std::vector<float> shape(const std::vector<ParamValue>& params, std::vector<float> xs) {
    Module& m = make(KIND_DISTORTION, params);
    Module& src = feed(m, 0);
    fill(src, 0.0f);
    // Samples past xs stay 0, and xs must fit in one Block.
    for (size_t i = 0; i < xs.size(); ++i) src.output[i] = xs[i];
    const float* out = run(m);
    return std::vector<float>(out, out + xs.size());
  }
};

TEST_F(DistortionTest, CurvesKeepTheirFixedPoints) {
  struct Case {
    float curve, amount;
    std::vector<float> in, out;
  };
  const Case cases[] = {
      {0, 0.0f, {0.3f, -2.0f}, {0.3f, -2.0f}},                // none
      {1, 1.0f, {1.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},     // y - y^3
      {1, 0.0f, {0.7f, -0.2f}, {0.7f, -0.2f}},                // identity at a = 0
      {2, 3.0f, {0.0f}, {0.0f}},                              // arctangent
      {3, 0.0f, {0.0f, 40.0f, -40.0f}, {0.0f, 1.0f, -1.0f}},  // exponential
      {7, 5.0f, {0.4f}, {0.4f}},                              // unknown curves pass through
  };
  for (const Case& c : cases) {
    // Pregain and gain of 1 leave only the curve between input and output.
    std::vector<float> out = shape(
        {{P::Curve, c.curve}, {P::Amount, c.amount}, {P::Pregain, 1.0f}, {P::Gain, 1.0f}}, c.in);
    for (size_t i = 0; i < c.in.size(); ++i) {
      EXPECT_NEAR(out[i], c.out[i], 1e-7) << "curve " << c.curve << " x " << c.in[i];
    }
  }
}

TEST_F(DistortionTest, ArctangentAndExponentialApproachUnitySymmetrically) {
  for (float curve : {2.0f, 3.0f}) {
    std::vector<float> out =
        shape({{P::Curve, curve}, {P::Amount, 25.5f}, {P::Pregain, 1.0f}, {P::Gain, 1.0f}},
              {8.0f, -8.0f, 0.5f, -0.5f});
    EXPECT_NEAR(out[0], 1.0f, 0.01f) << curve;
    // Exact negation checks that both curves are odd functions.
    EXPECT_EQ(out[1], -out[0]) << curve;
    EXPECT_EQ(out[3], -out[2]) << curve;
    EXPECT_LT(out[2], 1.0f) << curve;
  }
}

TEST_F(DistortionTest, HardClipWithHighPreGainMakesASquare) {
  const float gain = 0.5f;
  // 0.04 × 31.875 = 1.275 passes the clip, so the output is ±gain. 0.01 × 31.875 = 0.31875 does
  // not, so it gives about 0.159.
  std::vector<float> out =
      shape({{P::Curve, 0.0f}, {P::Pregain, 31.875f}, {P::Gain, gain}, {P::HardClip, 1.0f}},
            {0.04f, -0.04f, 0.9f, -3.0f, 0.01f});
  EXPECT_EQ(out[0], gain);
  EXPECT_EQ(out[1], -gain);
  EXPECT_EQ(out[2], gain);
  EXPECT_EQ(out[3], -gain);
  EXPECT_LT(out[4], gain);  // below 1/31.875 the pre-gain does not reach the clip
  // Without the clip the pre-gain alone applies.
  EXPECT_FLOAT_EQ(shape({{P::Curve, 0.0f}, {P::Pregain, 31.875f}, {P::Gain, gain}}, {0.04f})[0],
                  0.04f * 31.875f * gain);
}

}  // namespace
}  // namespace corv
