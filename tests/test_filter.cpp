// Filter (516), Equalizer's shared flushDenormal step: designs, redesign rules, blend and clamps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>

#include "engine/modules/filter.h"
#include "engine/modules/flush_denormal.h"
#include "module_harness.h"

namespace corv {
namespace {

using testing::fill;
using testing::ModuleTest;

// Frequency response of b0..a2 at angle omega (radians per sample).
std::complex<double> response(const float* c, double omega) {
  const std::complex<double> z1 = std::polar(1.0, -omega);
  const std::complex<double> z2 = z1 * z1;
  return (double(c[0]) + double(c[1]) * z1 + double(c[2]) * z2) /
         (1.0 + double(c[3]) * z1 + double(c[4]) * z2);
}

TEST(FlushDenormal, OrdinaryValuesLoseOneUnitTowardZeroAndTinyOnesSnapToTheGrid) {
  setEngineRounding();
  EXPECT_EQ(static_cast<float>(flushDenormal(1.0)), std::nextafter(1.0f, 0.0f));
  EXPECT_EQ(static_cast<float>(flushDenormal(-1.0)), std::nextafter(-1.0f, 0.0f));
  EXPECT_EQ(flushDenormal(0.0), 0.0);
  // Below 2^-103 the float sum keeps only multiples of 2^-126 (2^-127 below the bias).
  EXPECT_EQ(flushDenormal(1e-40), 0.0);
  EXPECT_EQ(flushDenormal(1e-37), 8.0 * 0x1p-126);
  EXPECT_EQ(flushDenormal(-1e-40), -0x1p-127);
}

// Calls check(v) for doubles across the whole range in steps that visit every exponent and many
// mantissas, floats and the doubles next to them, the edges of the short form, zeros, infinities
// and NaN.
void forManyDoubles(const std::function<void(double)>& check) {
  for (uint64_t bits = 0; bits < (uint64_t{1} << 63); bits += 0x0000123456789ABull) {
    check(std::bit_cast<double>(bits));
    check(-std::bit_cast<double>(bits));
  }
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) {
    const double f = std::bit_cast<float>(static_cast<uint32_t>(bits));
    for (const double v : {f, std::nextafter(f, 0.0), std::nextafter(f, 2.0 * f)}) check(v);
  }
  for (const double edge : {0x1p-78, 0x1p-79, 0x1.fffffep-79, 0x1.000002p-78, 0x1p-103, 0x1p-126,
                            0x1p-149, 0x1.fffffep127, 0x1.fffffffffffffp127, 1.0, 0x1p128}) {
    for (const double v : {edge, -edge, std::nextafter(edge, 0.0), -std::nextafter(edge, 0.0)})
      check(v);
  }
  for (const double v :
       {0.0, -0.0, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    check(v);
}

// The short form must give what the full steps give, rounded to float, for every v.
TEST(FlushDenormal, ShortFormIsTheFullStepsRoundedToFloat) {
  setEngineRounding();
  ASSERT_TRUE(roundsTowardZero());
  forManyDoubles([](double v) {
    const double expected = static_cast<float>(flushDenormal(v));
    const double got = flushDenormalToFloat(v);
    ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
        << "to float: " << std::hexfloat << v << " gives " << got << ", expected " << expected;
  });
}

class FilterTest : public ModuleTest {
 protected:
  FilterVoiceState& voice(Module& m, int v = 0) { return m.stateAs<FilterState>().voices[v]; }
};

TEST_F(FilterTest, UnconnectedInputsGiveSilenceAndOneDesignPerVoice) {
  Module& m = make(
      KIND_FILTER,
      {{FilterParam::Type, 0.0f}, {FilterParam::Cutoff, 1000.0f}, {FilterParam::Resonance, 50.0f}},
      2);
  for (int block = 0; block < 3; ++block) {
    for (int v = 0; v < 2; ++v) {
      const float* out = run(m, v);
      for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(out[i], 0.0f);
    }
  }
  for (int v = 0; v < 2; ++v) {
    EXPECT_EQ(voice(m, v).cachedCutoff, 1000.0f);
    EXPECT_NE(voice(m, v).coefficients[0], 0.0f);
    // A second design would have copied the first one's coefficients here.
    for (float p : voice(m, v).previous) EXPECT_EQ(p, 0.0f);
  }
  EXPECT_EQ(voice(m, 2).cachedCutoff, FILTER_NEVER_DESIGNED);
}

TEST_F(FilterTest, ModulatedCutoffIsClampedForTheDesignButCachedUnclamped) {
  struct Case {
    float base, depth, mod;
    float cached;      // the unclamped modulated cutoff
    float designedAt;  // the cutoff an unmodulated filter is given for the same coefficients
  };
  const Case cases[] = {
      {1000.0f, -10000.0f, 1.0f, -9000.0f, 10.0f},
      {5.0f, 0.0f, 0.0f, 5.0f, 10.0f},
      {1000.0f, 10000.0f, 3.0f, 31000.0f, 21950.0f},
  };
  for (int type = 0; type <= 2; ++type) {
    for (const Case& c : cases) {
      Module& m = make(KIND_FILTER, {{FilterParam::Type, float(type)},
                                     {FilterParam::Cutoff, c.base},
                                     {FilterParam::Resonance, 30.0f},
                                     {FilterParam::CutoffModDepth, c.depth}});
      fill(feed(m, 1), c.mod);
      run(m);
      Module& ref = make(KIND_FILTER, {{FilterParam::Type, float(type)},
                                       {FilterParam::Cutoff, c.designedAt},
                                       {FilterParam::Resonance, 30.0f}});
      run(ref);
      EXPECT_EQ(voice(m).cachedCutoff, c.cached);
      EXPECT_EQ(0, std::memcmp(voice(m).coefficients, voice(ref).coefficients, sizeof(float) * 5))
          << "type " << type << " cutoff " << c.cached;
    }
  }
}

TEST_F(FilterTest, DesignsHaveTheirGainsAtDcCutoffAndCentre) {
  const double cutoff = 2000.0;
  const double omega = 2.0 * M_PI * cutoff / 44100.0;
  // Zero resonance: the low- and high-pass sections are (nearly) Butterworth.
  Module& lp = make(KIND_FILTER, {{FilterParam::Type, 0.0f}, {FilterParam::Cutoff, float(cutoff)}});
  run(lp);
  EXPECT_NEAR(std::abs(response(voice(lp).coefficients, 0.0)), 1.0, 1e-5);
  EXPECT_NEAR(std::abs(response(voice(lp).coefficients, omega)), 1.0 / 1.4132135623255977, 1e-4);
  Module& hp = make(KIND_FILTER, {{FilterParam::Type, 1.0f}, {FilterParam::Cutoff, float(cutoff)}});
  run(hp);
  EXPECT_NEAR(std::abs(response(voice(hp).coefficients, 0.0)), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(response(voice(hp).coefficients, M_PI)), 1.0, 1e-5);
  EXPECT_NEAR(std::abs(response(voice(hp).coefficients, omega)), 1.0 / 1.4132135623255977, 1e-4);

  // Band-pass: gain -2 at the centre tan(Omega / 2) = 2 Q w / sqrt(1 + 4 Q^2).
  Module& bp = make(KIND_FILTER, {{FilterParam::Type, 2.0f},
                                  {FilterParam::Cutoff, float(cutoff)},
                                  {FilterParam::Resonance, 5.0f}});
  run(bp);
  const double q = voice(bp).cachedResonance;
  EXPECT_FLOAT_EQ(q, 2.0f);  // 0.4 x 5
  const double w = cutoff * M_PI / 44100.0;
  const double centre = 2.0 * std::atan(2.0 * q * w / std::sqrt(1.0 + 4.0 * q * q));
  const std::complex<double> h = response(voice(bp).coefficients, centre);
  EXPECT_NEAR(h.real(), -2.0, 1e-3);
  EXPECT_NEAR(h.imag(), 0.0, 1e-3);
}

TEST_F(FilterTest, BandPassResonanceHasAFloor) {
  auto design = [&](float res) {
    Module& m = make(KIND_FILTER, {{FilterParam::Type, 2.0f}});
    designFilter(m, 0, 1000.0f, res);
    return voice(m);
  };
  const FilterVoiceState floor = design(0.00001f);
  for (float res : {0.0f, -3.0f}) {
    EXPECT_EQ(0,
              std::memcmp(design(res).coefficients, floor.coefficients, sizeof floor.coefficients))
        << res;
  }
  EXPECT_NE(design(0.1f).coefficients[3], floor.coefficients[3]);
}

TEST_F(FilterTest, RedesignAtSampleZeroOutputsTheOldFilterThenTheNewOne) {
  auto make_ = [&](float cutoff) -> Module& {
    Module& m = make(KIND_FILTER, {{FilterParam::Type, 0.0f},
                                   {FilterParam::Cutoff, cutoff},
                                   {FilterParam::Resonance, 40.0f}});
    Module& src = feed(m, 0);
    for (int i = 0; i < BLOCK_FRAMES; ++i)
      src.output[i] = std::sin(0.05 * i) + 0.3f * std::sin(0.7 * i);
    return m;
  };
  Module& changed = make_(1000.0f);
  Module& reference = make_(1000.0f);
  run(changed);
  run(reference);
  EXPECT_EQ(voice(changed).blendPending, 0);

  changed.params[indexOf(FilterParam::Cutoff)].value =
      3000.0f;  // as automation would between Blocks
  const float* a = run(changed);
  const float* b = run(reference);
  // The blend weight at sample 0 is 150 x float(1/150), a hair above 1.
  EXPECT_NEAR(a[0], b[0], 1e-6 * std::fabs(b[0]) + 1e-9);
  EXPECT_NE(a[1], b[1]);
  EXPECT_EQ(voice(changed).blendPending, 0);
  EXPECT_EQ(voice(changed).cachedCutoff, 3000.0f);
  // The old coefficients are kept as the previous ones; the new ones equal a fresh design.
  EXPECT_EQ(0,
            std::memcmp(voice(changed).previous, voice(reference).coefficients, sizeof(float) * 5));
  Module& fresh = make_(3000.0f);
  run(fresh);
  EXPECT_EQ(0,
            std::memcmp(voice(changed).coefficients, voice(fresh).coefficients, sizeof(float) * 5));
}

// A voice redesigned again and again must hold what a fresh voice designs from the same arguments,
// whether they repeat the last bits, clamp to the same cutoff, or differ only as -0/+0 or as NaN.
TEST_F(FilterTest, EachDesignEqualsAFreshOneWhateverCameBefore) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float cutoff, resonance;
  } steps[] = {{1000.0f, 0.3f},   {1000.0f, 0.3f},  {1000.0f, 0.5f},  {3.0f, 0.5f},
               {-7.0f, 0.5f},     {10.0f, 0.5f},    {40000.0f, 0.0f}, {21950.0f, 0.0f},
               {21950.0f, -0.0f}, {21950.0f, 0.0f}, {nan, 0.2f},      {nan, 0.2f},
               {-nan, 0.2f},      {1000.0f, nan},   {1000.0f, nan},   {1000.0f, 0.3f}};
  for (int type = 0; type <= 2; ++type) {
    Module& m = make(KIND_FILTER, {{FilterParam::Type, float(type)}});
    for (const auto& step : steps) {
      float before[5];
      std::memcpy(before, voice(m).coefficients, sizeof before);
      designFilter(m, 0, step.cutoff, step.resonance);
      Module& fresh = make(KIND_FILTER, {{FilterParam::Type, float(type)}});
      designFilter(fresh, 0, step.cutoff, step.resonance);
      EXPECT_EQ(0, std::memcmp(voice(m).coefficients, voice(fresh).coefficients, sizeof before))
          << "type " << type << " cutoff " << step.cutoff << " resonance " << step.resonance;
      EXPECT_EQ(0, std::memcmp(voice(m).previous, before, sizeof before));
    }
  }
}

// A type without a design passes the coefficients through flushDenormal once more at every
// redesign, so the same arguments do not give the same coefficients twice.
TEST_F(FilterTest, ATypeWithoutADesignMovesItsCoefficientsOnEveryRedesign) {
  Module& m = make(KIND_FILTER, {{FilterParam::Type, 0.0f}});
  designFilter(m, 0, 1000.0f, 0.3f);
  m.params[indexOf(FilterParam::Type)].value = 3.0f;
  float expected[5];
  std::memcpy(expected, voice(m).coefficients, sizeof expected);
  for (int round = 0; round < 2; ++round) {
    for (float& c : expected) c = static_cast<float>(flushDenormal(c));
    designFilter(m, 0, 1000.0f, 0.3f);
    EXPECT_EQ(0, std::memcmp(voice(m).coefficients, expected, sizeof expected)) << round;
  }
  m.params[indexOf(FilterParam::Type)].value = 0.0f;
  designFilter(m, 0, 1000.0f, 0.3f);
  Module& fresh = make(KIND_FILTER, {{FilterParam::Type, 0.0f}});
  designFilter(fresh, 0, 1000.0f, 0.3f);
  EXPECT_EQ(0, std::memcmp(voice(m).coefficients, voice(fresh).coefficients, sizeof expected));
}

TEST_F(FilterTest, VoicesKeepSeparateHistories) {
  Module& both = make(
      KIND_FILTER,
      {{FilterParam::Type, 0.0f}, {FilterParam::Cutoff, 500.0f}, {FilterParam::Resonance, 80.0f}},
      2);
  Module& alone = make(
      KIND_FILTER,
      {{FilterParam::Type, 0.0f}, {FilterParam::Cutoff, 500.0f}, {FilterParam::Resonance, 80.0f}},
      2);
  Module& srcBoth = feed(both, 0);
  Module& srcAlone = feed(alone, 0);
  for (int block = 0; block < 4; ++block) {
    fill(srcBoth, 1.0f);
    fill(srcAlone, 1.0f);
    const float* a = run(alone, 0);
    std::vector<float> expect(a, a + BLOCK_FRAMES);
    const float* b = run(both, 0);
    for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(b[i], expect[i]) << block << " " << i;
    fill(srcBoth, -0.5f);  // a different signal for voice 1 in between
    run(both, 1);
  }
}

}  // namespace
}  // namespace corv
