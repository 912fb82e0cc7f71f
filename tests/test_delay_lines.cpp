// Comb (528), Delay (529), Chorus (530) and the PermutationRng behind the Chorus taps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/modules/delay_lines.h"
#include "engine/modules/permutation_rng.h"
#include "engine/song/song_description.h"
#include "module_harness.h"

namespace corv {
namespace {

using testing::fill;
using testing::ModuleTest;

// A stored excitation or line sample of 1.0 passes flushDenormal and loses one unit.
const float ONE_FLUSHED = std::nextafter(1.0f, 0.0f);

TEST(PermutationRng, SeedZeroIsTheIdentityAndStepsSwapEntries) {
  PermutationRng rng;
  rng.seed(0);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(rng.table[k], k);
  EXPECT_EQ(rng.next(), 0);  // j = i = 0: nothing moves
  EXPECT_EQ(rng.next(), 6);  // i = 1, d = 1, j = 6
  EXPECT_EQ(rng.table[1], 6);
  EXPECT_EQ(rng.table[6], 1);
  EXPECT_EQ(rng.i, 2);
}

TEST(PermutationRng, SeedStepsTheGeneratorTwoHundredFiftySixTimesPerUnit) {
  PermutationRng seeded, stepped;
  seeded.seed(2);
  stepped.seed(0);
  for (int n = 0; n < 512; ++n) stepped.next();
  for (int n = 0; n < 10; ++n) EXPECT_EQ(seeded.next(), stepped.next());
  // A product that is not positive in 32 bits steps nothing.
  PermutationRng wrapped;
  wrapped.seed(1 << 24);
  EXPECT_EQ(wrapped.next(), 0);
}

// ---------------------------------------------------------------------------------------------
class CombTest : public ModuleTest {};

TEST_F(CombTest, SilentUntilTheGateRises) {
  Module& m =
      make(KIND_COMB,
           {{CombParam::Length, 100.0f}, {CombParam::Damping, 0.0f}, {CombParam::Feedback, 1.0f}});
  for (float x : runBlocks(m, 4, 0, ZeroSignal())) ASSERT_EQ(x, 0.0f);
}

TEST_F(CombTest, LoopOf101SamplesAt441Hz) {
  Module& m =
      make(KIND_COMB,
           {{CombParam::Length, 1.0f}, {CombParam::Damping, 0.0f}, {CombParam::Feedback, 1.0f}});
  Module& excitation = feed(m, 0);
  fill(feed(m, 1), 441.0f);
  fill(excitation, 0.0f);
  excitation.output[0] = 1.0f;
  // Block 1: the edge clears the line; block 2 copies one sample and starts the loop after it.
  std::vector<float> first = runBlocks(m, 1, 0, OneSignal());
  for (float x : first) ASSERT_EQ(x, 0.0f);
  std::vector<float> out = runBlocks(m, 4, 0, OneSignal());
  ASSERT_EQ(out[0], 0.0f);  // the excitation phase outputs silence
  for (size_t j = 1; j < out.size(); ++j) {
    const bool hit = (j - 1) % 101 == 0;
    ASSERT_EQ(out[j], hit ? ONE_FLUSHED : 0.0f) << j;
  }
}

TEST_F(CombTest, ExcitationLongerThanTheBlockContinuesInTheNext) {
  // Defaults: excitation and frequency OneSignal, so the loop spans the whole line.
  Module& m =
      make(KIND_COMB,
           {{CombParam::Length, 200.0f}, {CombParam::Damping, 0.0f}, {CombParam::Feedback, 1.0f}});
  runBlocks(m, 1, 0, OneSignal());
  std::vector<float> out = runBlocks(m, 3, 0, OneSignal());
  for (int j = 0; j < 200; ++j) ASSERT_EQ(out[j], 0.0f) << j;  // 150 + 50 samples copied
  for (int j = 200; j < 400; ++j) ASSERT_EQ(out[j], ONE_FLUSHED) << j;
  for (int j = 400; j < 450; ++j) ASSERT_EQ(out[j], 0.0f) << j;
}

TEST_F(CombTest, SelfFedExcitationCopiesTheSilenceItHasJustWritten) {
  // Input 0 linked to the Comb itself: each excitation sample is read after the Comb has set its
  // own output sample to 0, so a stale output (another voice's Block) never reaches the line.
  Module& m =
      make(KIND_COMB,
           {{CombParam::Length, 10.0f}, {CombParam::Damping, 0.0f}, {CombParam::Feedback, 1.0f}});
  m.inputs[0] = &m;
  fill(feed(m, 1), 4410.0f);  // a 10-sample loop
  runBlocks(m, 1, 0, OneSignal());
  fill(m, 9.0f);
  for (float x : runBlocks(m, 2, 0, OneSignal())) ASSERT_EQ(x, 0.0f);
}

TEST_F(CombTest, DampingAndFeedbackShapeTheLoop) {
  // One sample in a 10-sample loop: each pass multiplies by p2 and smooths with p1.
  Module& m =
      make(KIND_COMB,
           {{CombParam::Length, 1.0f}, {CombParam::Damping, 0.5f}, {CombParam::Feedback, 0.75f}});
  fill(feed(m, 1), 4410.0f);
  runBlocks(m, 1, 0, OneSignal());
  std::vector<float> out = runBlocks(m, 1, 0, OneSignal());
  const double a = ONE_FLUSHED;
  const float h1 = static_cast<float>((a + (0.0 - a) * 0.5) * 0.75);
  EXPECT_EQ(out[1], h1);
  const float h2 = static_cast<float>((0.0 + (h1 - 0.0) * 0.5) * 0.75);
  EXPECT_EQ(out[2], h2);
}

TEST_F(CombTest, FrequencyEdgesGiveLengthZeroOrTheWholeLine) {
  struct Case {
    float freq;
    int period;  // samples between repeats of the excitation
  };
  for (const Case c : {Case{0.0f, 1}, Case{-5.0f, 1}, Case{1.0f, LINE_SAMPLES}}) {
    Module& m =
        make(KIND_COMB,
             {{CombParam::Length, 1.0f}, {CombParam::Damping, 0.0f}, {CombParam::Feedback, 1.0f}});
    fill(feed(m, 1), c.freq);
    runBlocks(m, 1, 0, OneSignal());
    std::vector<float> out = runBlocks(m, 1, 0, OneSignal());
    EXPECT_EQ(out[1], ONE_FLUSHED) << c.freq;
    EXPECT_EQ(out[2], c.period == 1 ? ONE_FLUSHED : 0.0f) << c.freq;
  }
}

// ---------------------------------------------------------------------------------------------
class DelayTest : public ModuleTest {};

TEST_F(DelayTest, PlainModeDelaysByAbout101SamplesAtUnityGain) {
  Module& m = add(KIND_DELAY, 1);
  setParameters(m, {ParamDesc{99}, ParamDesc{0}, ParamDesc{127}, ParamDesc{0}});  // 100/44100 s
  initModule(m, true, InitContext{1});
  Module& src = feed(m, 0);
  fill(src, 0.0f);
  src.output[0] = 1.0f;
  const float* first = run(m);
  std::vector<float> out(first, first + BLOCK_FRAMES);
  fill(src, 0.0f);
  std::vector<float> rest = runBlocks(m, 6);
  out.insert(out.end(), rest.begin(), rest.end());
  double sum = 0.0;
  for (size_t j = 0; j < out.size(); ++j) {
    if (j < 100 || j > 102) {
      ASSERT_EQ(out[j], 0.0f) << j;
    }
    sum += out[j];
  }
  EXPECT_NEAR(out[101], 1.0, 1e-4);
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST_F(DelayTest, EchoModeAtGainOneRepeatsWithoutDecay) {
  // A whole-sample delay (0.25 s = 11025 samples) reads exactly one line sample per repeat.
  Module& m = make(KIND_DELAY,
                   {{DelayParam::Time, 0.25f}, {DelayParam::Gain, 1.0f}, {DelayParam::Mode, 1.0f}});
  Module& src = feed(m, 0);
  fill(src, 0.0f);
  src.output[0] = 1.0f;
  std::vector<float> out = runBlocks(m, 1);
  fill(src, 0.0f);
  std::vector<float> rest = runBlocks(m, 700);
  out.insert(out.end(), rest.begin(), rest.end());
  int repeats = 0;
  for (size_t j = 0; j < out.size(); ++j) {
    if (j > 0 && j % 11026 == 0) {
      ASSERT_EQ(out[j], 1.0f) << j;
      ++repeats;
    } else {
      ASSERT_EQ(out[j], 0.0f) << j;
    }
  }
  EXPECT_EQ(repeats, 9);
}

TEST_F(DelayTest, ReinitialisationClearsLinesButKeepsWritePositions) {
  Module& m = make(KIND_DELAY, {{DelayParam::Time, 0.001f}, {DelayParam::Gain, 1.0f}});
  fill(feed(m, 0), 0.5f);
  runBlocks(m, 3);
  const uint32_t position = m.stateAs<DelayState>().voices[0].writePosition;
  EXPECT_EQ(position, 450u);
  const float* lineBefore = m.stateAs<DelayState>().voices[0].line;
  initModule(m, false, InitContext{1});
  EXPECT_EQ(m.stateAs<DelayState>().voices[0].writePosition, position);
  EXPECT_EQ(m.stateAs<DelayState>().voices[0].line, lineBefore);  // reused, not reallocated
  for (int k = 0; k < LINE_SAMPLES; ++k) ASSERT_EQ(lineBefore[k], 0.0f);
}

// ---------------------------------------------------------------------------------------------
class ChorusTest : public ModuleTest {
 protected:
  Module& makeChorus(float taps, float depth, float spread, int voices = 1, float delay = 100.0f) {
    return make(KIND_CHORUS,
                {{ChorusParam::Seed, 7.0f},
                 {ChorusParam::Taps, taps},
                 {ChorusParam::Delay, delay},
                 {ChorusParam::Depth, depth},
                 {ChorusParam::Rate, 3.0f},
                 {ChorusParam::DelaySpread, spread},
                 {ChorusParam::DepthSpread, spread},
                 {ChorusParam::RateSpread, spread}},
                voices);
  }
  static void sine(Module& src, int block) {
    for (int i = 0; i < BLOCK_FRAMES; ++i)
      src.output[i] = std::sin(0.03 * (block * BLOCK_FRAMES + i));
  }
};

TEST_F(ChorusTest, NoTapsIsSilent) {
  Module& m = makeChorus(0.0f, 0.5f, 0.3f);
  fill(feed(m, 0), 0.8f);
  for (float x : runBlocks(m, 3)) ASSERT_EQ(x, 0.0f);
}

TEST_F(ChorusTest, WithoutSpreadEveryTapIsTheSameAndTheOutputScalesWithTheirCount) {
  Module& one = makeChorus(1.0f, 0.5f, 0.0f);
  Module& three = makeChorus(3.0f, 0.5f, 0.0f);
  const ChorusState& s = three.stateAs<ChorusState>();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.taps[k].delay, 100);
    EXPECT_EQ(s.taps[k].depth, 50.0f);
    EXPECT_EQ(s.taps[k].increment, static_cast<float>(3.0 * INV_SAMPLE_RATE_F));
  }
  Module& srcOne = feed(one, 0);
  Module& srcThree = feed(three, 0);
  for (int block = 0; block < 6; ++block) {
    sine(srcOne, block);
    sine(srcThree, block);
    const float* a = run(one);
    std::vector<float> single(a, a + BLOCK_FRAMES);
    const float* b = run(three);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      ASSERT_NEAR(b[i], 3.0 * single[i], 1e-6) << block << " " << i;
    }
  }
}

TEST_F(ChorusTest, ReadPositionsFallOnQuarterSamples) {
  // A ramp in the line makes the interpolated output show the read position's fraction.
  Module& m = makeChorus(1.0f, 0.3f, 0.0f);
  Module& src = feed(m, 0);
  bool sawFraction = false;
  for (int block = 0; block < 8; ++block) {
    for (int i = 0; i < BLOCK_FRAMES; ++i) src.output[i] = float(block * BLOCK_FRAMES + i);
    const float* out = run(m);
    if (block < 2) continue;  // until the line holds the ramp
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      const double frac = out[i] - std::floor(out[i]);
      ASSERT_EQ(frac * 4.0, std::floor(frac * 4.0)) << out[i];
      sawFraction = sawFraction || frac != 0.0;
    }
  }
  EXPECT_TRUE(sawFraction);
}

// A tap reads the sample written D + 1 samples before, within the same Block when D is short (the
// taps then run sample by sample) and from earlier Blocks when it is long (tap by tap).
TEST_F(ChorusTest, AnImpulseComesOutAfterTheTapDelayWhetherItIsInTheSameBlockOrNot) {
  for (const int delay : {5, 258, 259, 260, 299, 300, 700}) {
    Module& m = makeChorus(1.0f, 0.0f, 0.0f, 1, float(delay));
    Module& src = feed(m, 0);
    std::vector<float> out;
    for (int block = 0; block < 5; ++block) {
      fill(src, 0.0f);
      if (block == 1) src.output[40] = 1.0f;
      const float* o = run(m);
      out.insert(out.end(), o, o + BLOCK_FRAMES);
    }
    const size_t at = BLOCK_FRAMES + 40 + delay + 1;
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i == at ? 1.0f : 0.0f) << "delay " << delay << ", sample " << i;
  }
}

TEST_F(ChorusTest, ReinitialisationKeepsPhasesAndRestartsLines) {
  Module& m = makeChorus(2.0f, 0.5f, 0.4f);
  const ChorusState before = m.stateAs<ChorusState>();
  fill(feed(m, 0), 0.25f);
  runBlocks(m, 2);
  const float phase = m.stateAs<ChorusState>().taps[1].phase[0];
  EXPECT_NE(phase, 0.0f);
  initModule(m, false, InitContext{1});
  const ChorusState& after = m.stateAs<ChorusState>();
  EXPECT_EQ(after.taps[1].phase[0], phase);
  EXPECT_EQ(after.voices[0].writePosition, 0);
  for (int k = 0; k < 2; ++k) {  // the same taps: the generator is seeded again
    EXPECT_EQ(after.taps[k].delay, before.taps[k].delay);
    EXPECT_EQ(after.taps[k].depth, before.taps[k].depth);
    EXPECT_EQ(after.taps[k].increment, before.taps[k].increment);
  }
}

// Voices of one Chorus whose LFO phases run together share their sines. Each voice must give what
// a Chorus whose sine cache is emptied before every Block (so every sine comes from sin itself)
// gives, also once its phases have fallen behind the others' or caught up again, and when the
// taps are made again with other rates.
TEST_F(ChorusTest, SharedSinesGiveWhatSinGivesWhetherPhasesRunTogetherOrApart) {
  Module& shared = makeChorus(3.0f, 0.5f, 0.4f, 3);
  Module& reference = makeChorus(3.0f, 0.5f, 0.4f, 3);
  Module& sharedSource = feed(shared, 0);
  Module& referenceSource = feed(reference, 0);
  // Voice 0 plays every Block, voice 1 all but the fourth, voice 2 from the second on.
  const auto plays = [](int v, int block) {
    return v == 0 || (v == 1 && block != 3) || (v == 2 && block >= 1);
  };
  for (int block = 0; block < 8; ++block) {
    for (int v = 0; v < 3; ++v) {
      if (!plays(v, block)) continue;
      if (block == 5 && v == 2) {  // voice 2 starts where voice 1 just did, at another rate
        for (Module* m : {&shared, &reference}) {
          m->params[indexOf(ChorusParam::Rate)].value = 5.0f;
          initModule(*m, false, InitContext{3});
        }
      }
      for (Module* src : {&sharedSource, &referenceSource}) {
        for (int i = 0; i < BLOCK_FRAMES; ++i)
          src->output[i] = std::sin(0.03 * (block * BLOCK_FRAMES + i) + v);
      }
      static_cast<ChorusSineCache&>(*reference.extra) = ChorusSineCache{};
      const float* r = run(reference, v);
      const std::vector<float> expected(r, r + BLOCK_FRAMES);
      const float* out = run(shared, v);
      for (int i = 0; i < BLOCK_FRAMES; ++i)
        ASSERT_EQ(out[i], expected[i]) << "block " << block << " voice " << v << " sample " << i;
    }
  }
}

// ---------------------------------------------------------------------------------------------
TEST_F(ModuleTest, VoicesWithoutLinesAreSilent) {
  struct Case {
    uint32_t kind;
    std::vector<ParamValue> params;
  };
  const Case cases[] = {
      {KIND_COMB,
       {{CombParam::Length, 1.0f}, {CombParam::Damping, 2.0f}, {CombParam::Feedback, 1.0f}}},
      {KIND_DELAY,
       {{DelayParam::Time, 1.0f},
        {DelayParam::ModDepth, 2.0f},
        {DelayParam::Gain, 1.0f},
        {DelayParam::Mode, 1.0f}}},
      {KIND_CHORUS,
       {{ChorusParam::Seed, 1.0f},
        {ChorusParam::Taps, 2.0f},
        {ChorusParam::Unused, 1.0f},
        {ChorusParam::Delay, 50.0f},
        {ChorusParam::Depth, 0.5f},
        {ChorusParam::Rate, 1.0f}}},
  };
  for (const Case& c : cases) {
    const uint32_t kind = c.kind;
    Module& m = make(kind, c.params, 2);
    fill(feed(m, 0), 1.0f);
    runBlocks(m, 3, 0, OneSignal());
    fill(m, 9.0f);  // stale output from an earlier evaluation
    for (float x : runBlocks(m, 2, 2, OneSignal())) ASSERT_EQ(x, 0.0f) << kind;
    EXPECT_EQ(m.existingBuffer(2), nullptr);
  }
}

}  // namespace
}  // namespace corv
