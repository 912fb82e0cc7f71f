// ParkMillerRng and the Noise kind: white noise from the Module's generator, filtered noise from
// its own integer generator.
#include <cmath>
#include <vector>

#include "engine/modules/noise.h"
#include "engine/modules/park_miller_rng.h"
#include "tests/module_harness.h"

namespace corv {
namespace {

TEST(ParkMillerRng, KnownSequences) {
  ParkMillerRng rng;
  rng.state = 10;
  const struct {
    uint32_t state;
    float value;
  } expected[] = {{168070u, -0.9999218f}, {2824752490u, 0.31537771f}, {3341576742u, 0.55604291f}};
  for (const auto& e : expected) {
    EXPECT_EQ(rng.nextSigned(), e.value);
    EXPECT_EQ(rng.state, e.state);
  }
  rng.state = 1;
  EXPECT_EQ(rng.nextUnit(), 3.814697265625e-06f);
  EXPECT_EQ(rng.state, 16807u);
}

TEST(ParkMillerRng, ExtremesOfTheMantissa) {
  // The inverse of 16807 modulo 2^32 (Newton's iteration), to land the state on a chosen value.
  uint32_t inv = 16807u;
  for (int i = 0; i < 5; ++i) inv *= 2u - 16807u * inv;
  ASSERT_EQ(inv * 16807u, 1u);
  ParkMillerRng rng;
  rng.state = 0xFFFFFFFFu * inv;
  EXPECT_EQ(rng.nextSigned(), 1.0f - 0x1p-22f);  // never +1
  rng.state = 0xFFFFFFFFu * inv;
  EXPECT_EQ(rng.nextUnit(), 1.0f - 0x1p-23f);
  rng.state = 0x1FFu * inv;
  EXPECT_EQ(rng.nextSigned(), -1.0f);
}

class NoiseTest : public testing::KindTest {};

TEST_F(NoiseTest, WhiteNoiseIsOneSequenceForAllVoices) {
  Module& m = make(KIND_NOISE, {{NoiseParam::Colour, 0.0f}}, MAX_VOICES);
  ParkMillerRng reference;
  reference.state = 10;
  const float* v0 = run(m, 0);
  EXPECT_EQ(v0[0], -0.9999218f);
  EXPECT_EQ(v0[1], 0.31537771f);
  EXPECT_EQ(v0[2], 0.55604291f);
  for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(v0[i], reference.nextSigned()) << i;
  const float* v7 = run(m, 7);  // the next voice gets the next 150 values
  for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(v7[i], reference.nextSigned()) << i;

  initModule(m, false, InitContext{16});  // re-initialisation restarts the sequence at 10
  EXPECT_EQ(run(m, 3)[0], -0.9999218f);
}

TEST_F(NoiseTest, FilteredNoiseStaysInRangeAndCentres) {
  Module& m = make(KIND_NOISE, {{NoiseParam::Colour, 1.0f}}, MAX_VOICES);
  const std::vector<float> v0 = runBlocks(m, 200, 0);
  EXPECT_LT(v0[0], -2.6f);  // the smoothers start at 0: near -3.12
  double sum = 0.0;
  for (size_t i = 0; i < v0.size(); ++i) {
    ASSERT_LE(std::fabs(v0[i]), 3.1238511f) << i;
    if (i >= 600) sum += v0[i];
  }
  EXPECT_NEAR(sum / double(v0.size() - 600), 0.0, 0.05);
  // Each voice has its own smoothers: a fresh voice starts low again.
  EXPECT_LT(run(m, 9)[0], -2.6f);
}

TEST_F(NoiseTest, FilteredNoiseRestartsAtEveryInitialisation) {
  // The integers come from the Module, not from a process-wide generator: two Modules, or one
  // Module after re-initialisation, produce the same stream whatever else has drawn meanwhile.
  Module& a = make(KIND_NOISE, {{NoiseParam::Colour, 1.0f}}, MAX_VOICES);
  Module& b = make(KIND_NOISE, {{NoiseParam::Colour, 1.0f}}, MAX_VOICES);
  const std::vector<float> first = runBlocks(a, 4);
  runBlocks(a, 3, 2);
  EXPECT_EQ(runBlocks(b, 4), first);
  initModule(a, false, InitContext{16});
  EXPECT_EQ(runBlocks(a, 4), first);
  EXPECT_NE(first[0], first[1]);
}

}  // namespace
}  // namespace corv
