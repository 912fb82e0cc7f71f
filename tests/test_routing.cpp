// Graph evaluation (stamp cache, cycles, defaults), the shared helpers and the routing kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/base/portable_math.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/kinds.h"
#include "engine/modules/routing.h"

namespace corv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A small graph of hand-made Modules; a Module of kind 520 (no evaluation) is a fixed source whose
// output the test fills.
class Graph : public ::testing::Test {
 protected:
  void SetUp() override {
    setEngineRounding();
    initSignalBuffers();
    ctx.stamp = 1;
    ctx.gate = OneSignal();
    ctx.mixInput = ZeroSignal();
    ctx.sends = sends;
    for (int b = 0; b < 8; ++b)
      for (int i = 0; i < 150; ++i) sends[150 * b + i] = float(b * 1000 + i);
  }
  // A Module of `kind` with the named parameters set.
  Module& add(uint32_t kind, const std::vector<ParamValue>& params = {}) {
    modules.push_back(std::make_unique<Module>());
    Module& m = *modules.back();
    m.kind = kind;
    for (const ParamValue& p : params) m.params[p.index].value = p.value;
    return m;
  }
  Module& source(float value) {
    Module& m = add(520);
    for (float& s : m.output) s = value;
    return m;
  }
  float* eval(Module& m) { return evaluate(m, ctx); }

  std::vector<std::unique_ptr<Module>> modules;
  VoiceContext ctx;
  float sends[8 * 150];
};

TEST(Helpers, Wrap01) {
  const std::pair<double, double> cases[] = {{-0.25, 0.75}, {-1.0, 1.0},  {3.0, 0.0},
                                             {2.5, 0.5},    {-0.0, -0.0}, {0.0, 0.0}};
  for (auto [x, expected] : cases) EXPECT_EQ(wrap01(x), expected) << x;
}

TEST(Helpers, GateDetectorThresholds) {
  struct Case {
    float last, x;
    int edge;
  };
  const Case cases[] = {{0.0f, 1.0f, 1},     {1.0f, 0.0f, 2},    {0.0001f, 1.0f, 0},
                        {0.5f, 0.00009f, 2}, {0.5f, 0.0001f, 0}, {kNaN, 1.0f, 0},
                        {1.0f, kNaN, 0},     {0.0f, 0.0f, 0}};
  for (const Case& c : cases) {
    GateDetector g{c.last};
    EXPECT_EQ(g.step(c.x), c.edge) << c.last << " -> " << c.x;
    EXPECT_TRUE(g.last == c.x || (std::isnan(g.last) && std::isnan(c.x)));
  }
  // Passing through the band in two steps gives no edge.
  GateDetector g;
  EXPECT_EQ(g.step(0.0001f), 0);
  EXPECT_EQ(g.step(1.0f), 0);
}

TEST_F(Graph, SharedModuleIsComputedOncePerStamp) {
  Module& c = add(KIND_CONSTANT, {{ConstantParam::Value, 2.0f}});
  Module& m1 = add(KIND_MULTIPLY);
  m1.inputs[0] = &c;
  m1.inputs[1] = &c;
  eval(m1);
  EXPECT_EQ(m1.output[0], 4.0f);
  c.params[indexOf(ConstantParam::Value)].value =
      3.0f;  // same stamp: the cached Blocks are returned unchanged
  EXPECT_EQ(eval(m1)[0], 4.0f);
  ctx.stamp = 2;
  EXPECT_EQ(eval(m1)[0], 9.0f);
}

TEST_F(Graph, SelfLinkAndCyclesReadThePreviousBlock) {
  // A Multiply linked to itself doubles what its buffer held at every new stamp.
  Module& two = add(KIND_CONSTANT, {{ConstantParam::Value, 2.0f}});
  Module& self = add(KIND_MULTIPLY);
  self.inputs[0] = &self;
  self.inputs[1] = &two;
  for (float& s : self.output) s = 1.0f;
  for (int s = 1; s <= 3; ++s) {
    ctx.stamp = s;
    EXPECT_EQ(eval(self)[149], float(1 << s));
  }
  // a = 3 x b, b = 2 x a: evaluating a reaches a again while it is under way, which returns its
  // buffer as it stands (1), so b = 2 and a = 6.
  Module& three = add(KIND_CONSTANT, {{ConstantParam::Value, 3.0f}});
  Module& a = add(KIND_MULTIPLY);
  Module& b = add(KIND_MULTIPLY);
  a.inputs[0] = &b;
  a.inputs[1] = &three;
  b.inputs[0] = &a;
  b.inputs[1] = &two;
  for (float& s : a.output) s = 1.0f;
  ctx.stamp = 10;
  EXPECT_EQ(eval(a)[0], 6.0f);
  EXPECT_EQ(b.output[0], 2.0f);
}

TEST_F(Graph, UnknownKindReturnsItsBufferUnchanged) {
  Module& m = source(0.25f);
  ctx.stamp = 5;
  EXPECT_EQ(eval(m)[149], 0.25f);
  EXPECT_EQ(m.stamp, 5);
}

TEST_F(Graph, OutputInterleavesAndDefaultsToSilence) {
  Module& out = add(KIND_OUTPUT);
  eval(out);
  for (float s : out.output) EXPECT_EQ(s, 0.0f);
  out.inputs[0] = &source(0.5f);
  out.inputs[1] = &source(-0.5f);
  ctx.stamp = 2;
  eval(out);
  EXPECT_EQ(out.output[0], 0.5f);
  EXPECT_EQ(out.output[1], -0.5f);
  EXPECT_EQ(out.output[298], 0.5f);
  EXPECT_EQ(out.output[299], -0.5f);
}

TEST_F(Graph, MathOperationsAndBlends) {
  struct Case {
    float op, offA, offB, gainA, gainB, blend;
    float a, b, w;
    float expected;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 1, 0, 3, 4, 1, 7},                       // add
      {1, 0, 0, 1, 1, 0, 3, 4, 1, 12},                      // multiply
      {2, 0, 0, 1, 1, 0, -4, 0.5f, 1, -2},                  // sign applied to |u|^v
      {2, 0, 0, 1, 1, 0, 0, 0, 1, 1},                       // 0^0 = 1
      {1, 1, 0, 1, 1, 0, 3, 4, 1, 16},                      // offset of a
      {0, 0, 0, 1, 1, 1, 3, 4, 1, 3},                       // reversed linear, w = 1: a
      {0, 0, 0, 1, 1, 2, 2, 4, 0.25f, 2 + 0.5f * (6 - 2)},  // sqrt blend
      {0, 0, 0, 1, 1, 3, 2, 4, 0.75f, 2 + 0.5f * (6 - 2)},  // reversed sqrt blend
  };
  int stamp = 100;
  for (const Case& c : cases) {
    using P = MathParam;
    Module& m = add(KIND_MATH, {{P::Operation, c.op},
                                {P::OffsetA, c.offA},
                                {P::OffsetB, c.offB},
                                {P::GainA, c.gainA},
                                {P::GainB, c.gainB},
                                {P::Blend, c.blend}});
    m.inputs[0] = &source(c.a);
    m.inputs[1] = &source(c.b);
    m.inputs[2] = &source(c.w);
    ctx.stamp = ++stamp;
    EXPECT_EQ(eval(m)[0], c.expected) << "op " << c.op << " blend " << c.blend;
  }
}

TEST_F(Graph, MathWithoutAmountInputUsesTheFullResult) {
  Module& m = add(KIND_MATH, {{MathParam::GainA, 1.0f}, {MathParam::GainB, 1.0f}});
  m.inputs[0] = &source(1.0f);
  m.inputs[1] = &source(2.0f);
  EXPECT_EQ(eval(m)[10], 3.0f);
}

// The signed power of each sample follows its own operands, also where they change within the
// Block, return to earlier values, or are -0, +0 or NaN.
TEST_F(Graph, MathPowerFollowsOperandsChangingWithinTheBlock) {
  using P = MathParam;
  Module& m = add(KIND_MATH, {{P::Operation, 2.0f}, {P::GainA, 1.0f}, {P::GainB, 1.0f}});
  Module& a = source(2.0f);
  Module& b = source(0.5f);
  const std::pair<float, float> runs[] = {
      {2.0f, 0.5f}, {2.0f, 0.5f},  {-2.0f, 0.5f}, {2.0f, 3.0f}, {0.0f, -1.0f}, {-0.0f, -1.0f},
      {0.0f, 0.0f}, {0.0f, -0.0f}, {kNaN, 0.0f},  {kNaN, 1.0f}, {kNaN, 1.0f},  {3.0f, kNaN},
      {3.0f, kNaN}, {3.0f, 0.0f},  {3.0f, -0.0f}, {2.0f, 0.5f}};
  for (size_t i = 0; i < std::size(runs); ++i) {
    a.output[i] = runs[i].first;
    b.output[i] = runs[i].second;
  }
  m.inputs[0] = &a;
  m.inputs[1] = &b;
  ctx.stamp = 78;
  const float* out = eval(m);
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double u = a.output[i];
    const double r = (u < 0.0 ? -1.0 : 1.0) * libm::pow(std::fabs(u), double(b.output[i]));
    const float expected = static_cast<float>(u + (r - u) * 1.0);  // the linear blend, w = 1
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(out[i])) << i;
    } else {
      EXPECT_EQ(out[i], expected) << "sample " << i << ": " << u << " ^ " << b.output[i];
    }
  }
  EXPECT_EQ(out[5], std::numeric_limits<float>::infinity());  // -0 takes the sign of +0
}

// An operation outside 0..2 is a data fault: reported to the context's sink, and the Module is
// silent for the Block (what the fault means is the host's decision).
TEST(DataFault, MathOperationOutOfRangeIsReportedAndSilent) {
  setEngineRounding();
  initSignalBuffers();
  struct Recorder final : DataFaultSink {
    std::vector<std::pair<DataFaultKind, const Module*>> seen;
    void report(DataFaultKind kind, const Module& m) override { seen.emplace_back(kind, &m); }
  };
  for (const float op : {3.0f, -1.0f}) {
    Module m;
    m.kind = KIND_MATH;
    m.params[indexOf(MathParam::Operation)].value = op;
    std::fill(std::begin(m.output), std::end(m.output), 0.5f);
    Recorder sink;
    VoiceContext ctx;
    ctx.stamp = 1;
    ctx.faults = &sink;
    const float* out = evaluate(m, ctx);
    ASSERT_EQ(sink.seen.size(), 1u) << op;
    EXPECT_EQ(sink.seen[0].first, DataFaultKind::BadMathOperation);
    EXPECT_EQ(sink.seen[0].second, &m);
    EXPECT_TRUE(std::all_of(out, out + BLOCK_SAMPLES, [](float x) { return x == 0.0f; })) << op;
  }
}

// A Mixer linked to itself reads its own partial sum, sample by sample, over the whole Block.
TEST_F(Graph, MixerLinkedToItselfReadsItsPartialSum) {
  const auto gain = [](int k) { return nth(MixerParam::Gain0, k); };
  Module& mixer = add(KIND_MIXER, {{gain(0), 0.7f}, {gain(1), 0.3f}, {gain(2), -1.5f}});
  Module& a = source(0.0f);
  for (int i = 0; i < BLOCK_FRAMES; ++i) a.output[i] = 0.01f * float(i) - 0.4f;
  mixer.inputs[0] = &a;
  mixer.inputs[1] = &mixer;
  mixer.inputs[2] = &mixer;
  const float* out = eval(mixer);
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    float p = static_cast<float>(0.0 + double(a.output[i]) * double(0.7f));
    p = static_cast<float>(double(p) + double(p) * double(0.3f));
    p = static_cast<float>(double(p) + double(p) * -1.5);
    p = static_cast<float>(double(p) + 0.0 * 0.0);
    ASSERT_EQ(out[i], p) << i;
  }
}

// Unconnected Mixer inputs add 0 x gain: nothing for a finite gain (zeros of either sign included),
// NaN for an infinite or NaN one. Bit for bit the sum of all four.
TEST_F(Graph, MixerUnconnectedInputsCountOnlyThroughTheirGain) {
  const auto gain = [](int k) { return nth(MixerParam::Gain0, k); };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Module& a = source(0.0f);
  const float values[] = {-0.0f, 0.0f, 1.5f, 1e-45f, -3.0f};
  for (int i = 0; i < BLOCK_FRAMES; ++i) a.output[i] = values[i % 5];
  for (const float unconnected : {1.0f, -2.0f, -0.0f, kInf, -kInf, std::nanf("")}) {
    Module& mixer = add(KIND_MIXER, {{gain(0), -1.0f}, {gain(1), 0.5f}, {gain(3), unconnected}});
    mixer.inputs[0] = &a;
    const float* out = eval(mixer);
    for (int i = 0; i < BLOCK_FRAMES; ++i) {
      float p = static_cast<float>(0.0 + double(a.output[i]) * -1.0);
      for (const double g : {0.5, 0.0, double(unconnected)})
        p = static_cast<float>(double(p) + 0.0 * g);
      ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(p))
          << "gain " << unconnected << ", sample " << i;
    }
  }
}

TEST_F(Graph, MultiplyMixerAndConstant) {
  Module& mul = add(KIND_MULTIPLY);
  mul.inputs[0] = &source(1.5f);
  mul.inputs[1] = &source(-2.0f);
  EXPECT_EQ(eval(mul)[0], -3.0f);

  const auto gain = [](int k) { return nth(MixerParam::Gain0, k); };
  Module& mixer =
      add(KIND_MIXER, {{gain(0), 1.0f}, {gain(1), 1.0f}, {gain(2), 1.0f}, {gain(3), 1.0f}});
  EXPECT_EQ(eval(mixer)[0], 0.0f);  // unconnected inputs are silent
  Module& loud = add(KIND_MIXER, {{gain(0), 3.984375f}, {gain(3), 0.5f}});
  loud.inputs[0] = &source(1.0f);
  loud.inputs[3] = &source(2.0f);
  EXPECT_EQ(eval(loud)[0], 4.984375f);

  Module& c = add(KIND_CONSTANT, {{ConstantParam::Value, 440.0f}});
  EXPECT_EQ(eval(c)[149], 440.0f);
}

TEST_F(Graph, TempoVoicePitchAndVoiceInput) {
  ctx.tempo = 95;
  Module& tempo = add(KIND_TEMPO);
  EXPECT_EQ(eval(tempo)[0], 1.58333337f);  // 95 x 0.016666668, stored as float

  for (int v = 0; v < 16; ++v) ctx.voiceFreq[v] = 100.0f + v;
  ctx.voice = 2;
  Module& own = add(KIND_VOICE_PITCH, {{VoicePitchParam::Voice, 0.0f}});
  Module& first = add(KIND_VOICE_PITCH, {{VoicePitchParam::Voice, 1.0f}});
  EXPECT_EQ(eval(own)[0], 102.0f);
  EXPECT_EQ(eval(first)[0], 100.0f);

  Module& vin = add(KIND_VOICE_INPUT);
  for (int k = 0; k < 6; ++k) vin.inputs[k] = &source(float(k));
  const std::pair<int, float> voices[] = {{0, 0.0f}, {4, 4.0f}, {5, 5.0f}, {7, 5.0f}, {15, 5.0f}};
  int stamp = 50;
  for (auto [voice, expected] : voices) {
    ctx.voice = voice;
    ctx.stamp = ++stamp;
    EXPECT_EQ(eval(vin)[0], expected) << "voice " << voice;
  }
}

TEST_F(Graph, PitchModes) {
  struct Case {
    float mode, p;
    float expected;  // for base 100, mod 1
  };
  const Case cases[] = {
      {1, -76, 200.0f},      // an octave up: 2^(12 x 0.083333336) x 100 stores 200
      {2, -93, 12.499999f},  // three octaves down, just below 12.5 (the float twelfth)
      {4, 87, 187.0f},       // linear: adds p
      {3, 10, 101.0f},       // 0.1 x p
      {5, 1, 110.0f},        // 10 x p
      {6, 1, 200.0f},        // 100 x p
  };
  int stamp = 10;
  for (const Case& c : cases) {
    Module& m = add(KIND_PITCH, {{PitchParam::Mode, c.mode}, {PitchParam::Amount, c.p}});
    m.inputs[0] = &source(100.0f);
    ctx.stamp = ++stamp;
    EXPECT_EQ(eval(m)[0], c.expected) << "mode " << c.mode;
  }
  Module& cents = add(KIND_PITCH, {{PitchParam::Mode, 0.0f}, {PitchParam::Amount, 100.0f}});
  cents.inputs[0] = &source(100.0f);
  ctx.stamp = ++stamp;
  EXPECT_NEAR(eval(cents)[0], 100.0f * std::pow(2.0f, 1.0f / 12.0f), 1e-3);
}

// Each sample's power follows its own modulation, also where the modulation changes within the
// Block, returns to an earlier value, or is -0, +0 or NaN.
TEST_F(Graph, PitchFollowsModulationChangingWithinTheBlock) {
  Module& m = add(KIND_PITCH, {{PitchParam::Mode, 1.0f}, {PitchParam::Amount, -76.0f}});
  m.inputs[0] = &source(100.0f);
  Module& mod = source(1.0f);
  const float runs[] = {1.0f, 1.0f, 0.0f, -0.0f, 0.0f, 2.0f, 1.0f, kNaN, kNaN, -0.5f, 1.0f};
  for (size_t i = 0; i < std::size(runs); ++i) mod.output[i] = runs[i];
  m.inputs[1] = &mod;
  ctx.stamp = 77;
  const float* out = eval(m);
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    const double semis = double(mod.output[i]) * 12.0;
    const float expected = static_cast<float>(100.0 * libm::pow(2.0, semis * double(0.083333336f)));
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(out[i])) << i;
    } else {
      EXPECT_EQ(out[i], expected) << "sample " << i << ", modulation " << mod.output[i];
    }
  }
  EXPECT_EQ(out[2], 100.0f);
  EXPECT_EQ(out[5], 400.0f);
}

TEST_F(Graph, BusInputReadsSendsAndMixInput) {
  static float mix[300];  // outlives the fixture's context
  for (int i = 0; i < 150; ++i) {
    mix[2 * i] = float(i);
    mix[2 * i + 1] = -float(i);
  }
  ctx.mixInput = mix;
  const std::pair<float, float> cases[] = {{3, 3000.0f + 7}, {0, 7.0f},  {8, 7.0f},
                                           {9, -7.0f},       {10, 0.0f}, {15, 0.0f}};
  int stamp = 20;
  for (auto [source, expected] : cases) {
    Module& m = add(KIND_BUS_INPUT, {{BusInputParam::Source, source}});
    ctx.stamp = ++stamp;
    EXPECT_EQ(eval(m)[7], expected) << "source " << source;
  }
}

}  // namespace
}  // namespace corv
