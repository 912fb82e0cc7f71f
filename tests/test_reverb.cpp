// Reverb (515): lengths from the room scale, the impulse delay, the wet/dry law, voices without
// state and the worker-only denormal flushing of the comb bank.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <vector>

#include "engine/modules/reverb.h"
#include "module_harness.h"

namespace corv {
namespace {

using testing::fill;
using testing::ModuleTest;

class ReverbTest : public ModuleTest {
 protected:
  // p0 wet level, p1 room scale, p2 comb feedback, p3 allpass feedback, p4 damping, p5 balance.
  Module& makeReverb(float p0, float p1, float p2, float p3, float p4, float p5, int voices = 1) {
    return make(KIND_REVERB,
                {{ReverbParam::Wet, p0},
                 {ReverbParam::Room, p1},
                 {ReverbParam::CombFeedback, p2},
                 {ReverbParam::AllpassFeedback, p3},
                 {ReverbParam::Damping, p4},
                 {ReverbParam::Mix, p5}},
                voices);
  }
  ReverbVoiceState& voice(Module& m, int v = 0) { return m.stateAs<ReverbState>().voices[v]; }

  // The response to a unit impulse at sample 0 over `blocks` Blocks.
  std::vector<float> impulse(Module& m, int blocks) {
    Module& src = feed(m, 0);
    fill(src, 0.0f);
    src.output[0] = 1.0f;
    std::vector<float> out = runBlocks(m, 1);
    fill(src, 0.0f);
    std::vector<float> rest = runBlocks(m, blocks - 1);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
  static void noise(Module& src, int block) {
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      src.output[i] = 0.6f * std::sin(0.37 * (block * BLOCK_FRAMES + i) + 0.001 * i * i);
    }
  }
};

TEST_F(ReverbTest, RoomScaleOneGivesTheTuningLengthsTruncated) {
  Module& m = makeReverb(1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f);
  run(m);
  const int combs[] = {1115, 1188, 1277, 1355, 1422, 1491, 1556, 1616};
  const int allpasses[] = {555, 440, 340, 224};
  for (int k = 0; k < REVERB_COMBS; ++k) EXPECT_EQ(voice(m).combLength[k], combs[k]) << k;
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    EXPECT_EQ(voice(m).allpass[k].length, allpasses[k]) << k;
    EXPECT_EQ(voice(m).allpass[k].feedback, 0.5f);
  }
}

TEST_F(ReverbTest, FirstCombEchoArrivesOneLengthPlusOneAfterTheImpulse) {
  Module& m = makeReverb(1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f);
  std::vector<float> out = impulse(m, 9);
  for (int j = 0; j < 1116; ++j) ASSERT_EQ(out[j], 0.0f) << j;
  EXPECT_NE(out[1116], 0.0f);
}

TEST_F(ReverbTest, BalanceZeroPassesTheInputUnchanged) {
  Module& m = makeReverb(1.0f, 1.0f, 0.8f, 0.5f, 0.5f, 0.0f);
  Module& src = feed(m, 0);
  for (int block = 0; block < 20; ++block) {
    noise(src, block);
    const float* out = run(m);
    for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(out[i], src.output[i]) << block << " " << i;
  }
}

TEST_F(ReverbTest, WetLevelAndBalanceMixTheReverberation) {
  // p5 = 0.5: dry and wet both at full level, so the output is input + p0 x reverberation;
  // p0 = 0 leaves the input alone.
  Module& half = makeReverb(0.5f, 1.0f, 0.8f, 0.5f, 0.5f, 0.5f);
  Module& full = makeReverb(1.0f, 1.0f, 0.8f, 0.5f, 0.5f, 1.0f);
  Module& muted = makeReverb(0.0f, 1.0f, 0.8f, 0.5f, 0.5f, 0.5f);
  Module& srcHalf = feed(half, 0);
  Module& srcFull = feed(full, 0);
  Module& srcMuted = feed(muted, 0);
  for (int block = 0; block < 20; ++block) {
    noise(srcHalf, block);
    noise(srcFull, block);
    noise(srcMuted, block);
    const float* wet = run(full);
    std::vector<float> reverb(wet, wet + BLOCK_FRAMES);
    const float* mixed = run(half);
    const float* dry = run(muted);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      ASSERT_EQ(dry[i], srcMuted.output[i]);
      ASSERT_NEAR(mixed[i], srcHalf.output[i] + 0.5 * reverb[i], 1e-6) << block << " " << i;
    }
  }
}

TEST_F(ReverbTest, RoomScaleZeroUsesTheFirstSampleOfEveryLine) {
  Module& m = makeReverb(1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f);
  std::vector<float> out = impulse(m, 2);
  for (int k = 0; k < REVERB_COMBS; ++k) {
    EXPECT_EQ(voice(m).combLength[k], 0);
    EXPECT_EQ(voice(m).combPosition[k], 0);
    EXPECT_EQ(voice(m).combLine[k][1], 0.0f);
  }
  EXPECT_EQ(out[0], 0.0f);  // the combs read before they write
  EXPECT_NE(out[1], 0.0f);
}

TEST_F(ReverbTest, ReinitialisationStartsEveryVoiceAfresh) {
  Module& m = makeReverb(1.0f, 1.0f, 0.9f, 0.5f, 0.5f, 1.0f);
  std::vector<float> first = impulse(m, 12);
  float* line = voice(m).combLine[0];
  initModule(m, false, InitContext{1});
  EXPECT_EQ(voice(m).combLine[0], line);  // reused memory
  EXPECT_EQ(voice(m).combPosition[0], 0);
  m.inputs[0] = nullptr;
  std::vector<float> again = impulse(m, 12);
  EXPECT_EQ(first, again);
}

TEST_F(ReverbTest, VoicesWithoutStateAreSilent) {
  Module& m = makeReverb(1.0f, 1.0f, 0.9f, 0.5f, 0.5f, 0.5f, 1);
  fill(feed(m, 0), 1.0f);
  run(m, 0);
  fill(m, 3.0f);
  for (float x : runBlocks(m, 2, 1)) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(voice(m, 1).combLine[0], nullptr);
}

TEST_F(ReverbTest, WorkersFlushDenormalsOnlyInsideTheCombBank) {
  // A tail decaying into the denormal range: workers flush it in the combs, others do not.
  auto tail = [&](bool worker) {
    ctx_.flushDenormals = worker;
    Module& m = makeReverb(1.0f, 0.1f, 0.05f, 0.0f, 1.0f, 1.0f);
    std::vector<float> out = impulse(m, 60);
    ctx_.flushDenormals = false;
    return out;
  };
  const std::vector<float> plain = tail(false);
  const std::vector<float> flushed = tail(true);
  EXPECT_EQ((_mm_getcsr() & 0x8040u), 0u);  // the thread's mode is restored
  ASSERT_EQ(plain.size(), flushed.size());
  bool differs = false;
  for (size_t j = 0; j < 1000; ++j) ASSERT_EQ(plain[j], flushed[j]) << j;  // ordinary magnitudes
  for (size_t j = 1000; j < plain.size(); ++j) differs = differs || plain[j] != flushed[j];
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace corv
