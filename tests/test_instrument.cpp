// Instrument loading: parameter field widths and values, automation slots, links, module
// initialisation and automation.
#include <gtest/gtest.h>

#include <cctype>
#include <cfenv>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/graph/instrument.h"
#include "engine/modules/delay_lines.h"
#include "engine/modules/envelope.h"
#include "engine/modules/equalizer.h"
#include "engine/modules/filter.h"
#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/pad_wavetable.h"
#include "engine/modules/prerender_stamp.h"
#include "engine/modules/reverb.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"
#include "engine/song/bit_reader.h"
#include "engine/song/param_fields.h"
#include "engine/song/song_description.h"

namespace corv {
namespace {

// Every test in this fixture starts with the engine's rounding mode set, so the float expectations
// below, which the cases note as rounded toward zero, compare exactly.
class Instruments : public ::testing::Test {
 protected:
  void SetUp() override { setEngineRounding(); }
};

// Only min and max matter to paramWidth, so scale is fixed at 1 and the trailing field at 0.
ParamSpec row(int32_t min, int32_t max) { return ParamSpec{1.0f, min, max, 0}; }

// The width is the bit count of max - min. For example, 0..100 spans 100 and needs 7 bits (64 ≤
// 100 < 128), -1..6 spans 7 and needs 3, and 1..2205 spans 2204 and needs 12. A zero span, as in
// 0..0 or 5..5, still takes one bit.
TEST_F(Instruments, ParamWidthIsTheBitCountOfTheRange) {
  struct Case {
    int32_t min, max;
    int width;
  };
  const Case cases[] = {
      {0, 0, 1},
      {5, 5, 1},
      {0, 1, 1},
      {0, 100, 7},
      {0, 255, 8},
      {0, 256, 9},
      {-1, 6, 3},
      {0, 65535, 16},
      {1, 2205, 12},
      {-10000, 10000, 15},
      {1, 16384, 14},
      {0, 2048, 12},
      {-2147483647, 2147483647, 32},  // spans 2^31: 32 bits
      {0, 2147483647, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paramWidth(row(c.min, c.max)), c.width) << c.min << ".." << c.max;
}

// Bytes taken by one module record's parameters, read from a stream of zeros long enough.
size_t parameterBytes(uint32_t kind) {
  // 4096 zero bytes give every kind's record enough room. byteOffset then reports how far
  // readParameters advanced.
  const std::vector<uint8_t> zeros(4096);
  BitReader r(zeros);
  readParameters(kind, r);
  return r.byteOffset();
}

// Each row's bit width is stored in a whole field of 1, 2 or 4 bytes. Output's eight rows take one
// byte each (8 bytes), and Constant's single row takes four. An automatable row adds a key byte
// plus a 2-byte low and a 2-byte high, so a Delay row of one byte costs 1 + 5. Codes with no
// parameter table consume nothing.
TEST_F(Instruments, ParameterFieldsTakeOneTwoOrFourBytes) {
  struct Case {
    uint32_t kind;
    size_t bytes;
  };
  const Case cases[] = {
      {KIND_OUTPUT, 8},
      {KIND_CONSTANT, 4},
      {KIND_EQUALIZER, 8 * 1 + 8 * 2 + 8 * 1 + 8 * 1},  // -1..6, 0..65535, -15..15, -32..32
      {KIND_SAMPLER, 4 * 1 + 2 * 2 + 2 * 1},            // start and end are 0..256
      {KIND_CHORUS, 2 + 1 + 1 + 2 + 5 * 1},             // seed 0..65535, delay 0..2048
      {KIND_DELAY, (2 + 5) + (1 + 5) + (1 + 5) + 1},    // automatable rows add key, low, high
      {KIND_PAD_WAVETABLE, 4 + 50 * 2 + 1},
      {KIND_TEMPO, 0},
      {520, 0},  // codes without a table read nothing
      {767, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parameterBytes(c.kind), c.bytes) << c.kind;
}

// Each automatable slot is laid out as raw, then one zigzag key byte, then low and high as
// little-endian 16-bit values (0x34, 0x12 gives 0x1234). Zigzag maps 0→0, 1→-1, 2→1, 16→8. atEnd
// proves the four rows used exactly 24 bytes, six per row.
TEST_F(Instruments, AutomatableSlotsReadZigzagKeyThenLowThenHigh) {
  // Mixer: four automatable 1-byte rows.
  const std::vector<uint8_t> bytes = {
      64, 0x10, 0x34, 0x12, 0xFF, 0xFF,  // key byte 16 -> 8
      1,  0x00, 0x01, 0x00, 0x00, 0x00,  // key byte 0 -> 0
      2,  0x01, 0x00, 0x00, 0x02, 0x00,  // key byte 1 -> -1
      3,  0x02, 0x00, 0x00, 0x00, 0x80,  // key byte 2 -> 1
  };
  BitReader r(bytes);
  const std::vector<ParamDesc> p = readParameters(KIND_MIXER, r);
  EXPECT_TRUE(r.atEnd());
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].raw, 64u);
  EXPECT_EQ(p[0].key, 8);
  EXPECT_EQ(p[0].low, 0x1234);
  EXPECT_EQ(p[0].high, 0xFFFF);
  EXPECT_EQ(p[1].key, 0);
  EXPECT_EQ(p[1].low, 1);
  EXPECT_EQ(p[2].key, -1);
  EXPECT_EQ(p[2].high, 2);
  EXPECT_EQ(p[3].key, 1);
  EXPECT_EQ(p[3].high, 0x8000);
}

// Builds a module of the kind with every raw value 0 except row k. setParameters converts the
// raws, and the converted value of row k is returned.
float valueOf(uint32_t kind, size_t k, uint32_t raw) {
  Module m;
  m.kind = kind;
  std::vector<ParamDesc> params(paramCount(kind));
  params[k].raw = raw;
  setParameters(m, params);
  return m.params[k].value;
}

// Every fact the tools read from a descriptor must be usable: a choice parameter names each value
// of its range once, and no value name reads as a number (songs may write either).
TEST(KindDescriptors, EveryKindIsWellFormedAndFoundByCodeAndName) {
  uint32_t previous = 0;
  for (const KindInfo& k : allKinds()) {
    EXPECT_GT(k.code, previous) << k.name;
    previous = k.code;
    EXPECT_EQ(kindInfo(k.code), &k);
    EXPECT_EQ(kindByName(k.name), &k);
    EXPECT_NE(std::string(k.meaning), "") << k.name;
    EXPECT_LE(k.params.size(), static_cast<size_t>(MAX_PARAMS)) << k.name;
    EXPECT_LE(k.inputs.size(), static_cast<size_t>(MAX_INPUTS)) << k.name;
    std::set<std::string> names;
    for (const ParamInfo& p : k.params) {
      const std::string where = std::string(k.name) + "." + p.name;
      EXPECT_TRUE(names.insert(p.name).second) << where << " twice";
      EXPECT_NE(p.spec.scale, 0.0f) << where;
      EXPECT_LE(p.spec.min, p.spec.max) << where;
      EXPECT_NE(std::string(p.meaning), "") << where;
      if (p.multiplier >= 0) {  // another row of the same kind
        ASSERT_LT(static_cast<size_t>(p.multiplier), k.params.size()) << where;
        EXPECT_NE(&k.params[static_cast<size_t>(p.multiplier)], &p) << where;
      }
      if (p.values.empty()) continue;
      EXPECT_EQ(static_cast<int64_t>(p.values.size()), int64_t{p.spec.max} - p.spec.min + 1)
          << where;
      std::set<std::string> values;
      for (const char* v : p.values) {
        EXPECT_TRUE(values.insert(v).second) << where << " value " << v << " twice";
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(v[0]))) << where << " value " << v;
      }
    }
    std::set<std::string> inputs;
    for (const InputInfo& in : k.inputs) {
      EXPECT_TRUE(inputs.insert(in.name).second) << k.name << " input " << in.name << " twice";
    }
  }
  EXPECT_EQ(kindInfo(KIND_FILTER)->params[indexOf(FilterParam::Cutoff)].unit, Unit::Hertz);
  EXPECT_EQ(kindByName("NoSuchKind"), nullptr);
}

// value = (raw + min) * scale. For example, the Filter mod depth with raw 20000 and min -10000
// gives 10000, and Comb Length with raw 2204 and min 1 gives 2205. For Constant, a raw 1000 above
// the 2147483647 bias gives 1.0.
TEST_F(Instruments, ValueIsRawPlusMinTimesScale) {
  struct Case {
    uint32_t kind;
    size_t k;
    uint32_t raw;
    float value;
  };
  const Case cases[] = {
      {KIND_CONSTANT, indexOf(ConstantParam::Value), 2147483647u, 0.0f},  // excess-2147483647
      {KIND_CONSTANT, indexOf(ConstantParam::Value), 2147483647u + 1000u, 1.0f},
      {KIND_CONSTANT, indexOf(ConstantParam::Value), 2147483647u - 1000u, -1.0f},
      {KIND_FILTER, indexOf(FilterParam::CutoffModDepth), 0, -10000.0f},  // min -10000
      {KIND_FILTER, indexOf(FilterParam::CutoffModDepth), 20000, 10000.0f},
      {KIND_MATH, indexOf(MathParam::OffsetA), 0, -15.875f},  // (-127) * 0.125
      {KIND_EQUALIZER, indexOf(EqualizerParam::Type0), 0, -1.0f},
      // 7 * 0.01f rounds toward zero (not 0x1.1eb852p-4)
      {KIND_ENVELOPE, indexOf(EnvelopeParam::Attack), 7, 0x1.1eb85p-4f},
      {KIND_SAMPLER, indexOf(SamplerParam::Window), 255, 1.0f},
      {KIND_COMB, indexOf(CombParam::Length), 2204, 2205.0f},  // min 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueOf(c.kind, c.k, c.raw), c.value) << c.kind << " row " << c.k << " raw " << c.raw;
  }
}

// Every slot is offered key 3, low 10, high 20 and raw 1. setParameters copies key, low and high
// only into automatable rows. Non-automatable rows keep the fresh Module's zeros, but raw still
// arrives.
TEST_F(Instruments, NonAutomatableSlotsKeepTheirKeyFields) {
  Module m;
  m.kind = KIND_FILTER;
  std::vector<ParamDesc> params(5);
  for (ParamDesc& p : params) p = ParamDesc{1, 3, 10, 20};
  setParameters(m, params);
  const auto slot = [&](FilterParam k) { return m.params[indexOf(k)]; };
  EXPECT_EQ(slot(FilterParam::Cutoff).key, 3);  // automatable
  EXPECT_EQ(slot(FilterParam::Cutoff).high, 20);
  EXPECT_EQ(slot(FilterParam::Type).key, 0);  // not automatable: the fresh slot's zeros stay
  EXPECT_EQ(slot(FilterParam::CutoffModDepth).low, 0);
  EXPECT_EQ(slot(FilterParam::CutoffModDepth).raw, 1);
}

// Returns a module with zeroed parameters, one per row of the kind. The given links fill inputs 0,
// 1, 2 and so on in order.
ModuleDesc moduleOf(uint32_t kind, std::initializer_list<uint8_t> links = {}) {
  ModuleDesc m;
  m.kind = kind;
  m.params.resize(paramCount(kind));
  int j = 0;
  for (uint8_t l : links) m.links[j++] = l;
  return m;
}

// A stamp set beforehand (77) is reset to 0 by loading. Module 0 becomes the root and, with no
// links, every input stays null.
TEST_F(Instruments, SingleOutputModuleIsTheRoot) {
  Instrument inst;
  inst.stamp = 77;
  InstrumentDesc d;
  d.modules = {moduleOf(KIND_OUTPUT)};
  loadInstrument(inst, d, 1);
  EXPECT_EQ(inst.stamp, 0);
  EXPECT_EQ(inst.moduleCount, 1);
  ASSERT_NE(inst.root(), nullptr);
  EXPECT_EQ(inst.root()->kind, KIND_OUTPUT);
  for (Module* in : inst.root()->inputs) EXPECT_EQ(in, nullptr);
}

// With no module records, the bad format value is never checked, and nothing becomes the root.
TEST_F(Instruments, EmptyInstrumentHasNoRoot) {
  Instrument inst;
  InstrumentDesc d;
  d.format = 3;  // the format is only checked where a module record is read
  loadInstrument(inst, d, 1);
  EXPECT_EQ(inst.moduleCount, 0);
  EXPECT_EQ(inst.root(), nullptr);
}

// A link value n connects modules[n]. Zero means unconnected, so module 0 can never feed anything.
// Any n at or above the module count (3 here, or 255) is also left unconnected. Self-links and
// cycles are kept as given.
TEST_F(Instruments, LinksZeroAndBeyondTheCountStayUnconnected) {
  Instrument inst;
  InstrumentDesc d;
  d.modules = {moduleOf(KIND_OUTPUT, {1, 2, 0, 3, 255}), moduleOf(KIND_OSCILLATOR, {2}),
               moduleOf(KIND_MULTIPLY, {2, 1})};
  loadInstrument(inst, d, 1);
  Module* out = inst.modules[0].get();
  Module* osc = inst.modules[1].get();
  Module* mul = inst.modules[2].get();
  EXPECT_EQ(out->inputs[0], osc);
  EXPECT_EQ(out->inputs[1], mul);
  EXPECT_EQ(out->inputs[2], nullptr);  // 0: unconnected, so the root is never an input
  EXPECT_EQ(out->inputs[3], nullptr);  // 3 is the module count
  EXPECT_EQ(out->inputs[4], nullptr);
  EXPECT_EQ(osc->inputs[0], mul);
  EXPECT_EQ(mul->inputs[0], mul);  // a module may be its own input
  EXPECT_EQ(mul->inputs[1], osc);
}

// The raw value 2147483647 + 2500 converts to 2.5 even with prepare=false. The output's link 2
// equals the module count of 2, so it stays null.
TEST_F(Instruments, LoadSetsParametersEvenWithoutPreparing) {
  Instrument inst;
  InstrumentDesc d;
  ModuleDesc c = moduleOf(KIND_CONSTANT);
  c.params[indexOf(ConstantParam::Value)].raw = 2147483647u + 2500u;
  d.modules = {moduleOf(KIND_OUTPUT, {2}), c};
  loadInstrument(inst, d, 1, /*prepare=*/false);
  ASSERT_EQ(inst.moduleCount, 2);
  EXPECT_EQ(inst.modules[1]->param(ConstantParam::Value), 2.5f);
  EXPECT_EQ(inst.modules[0]->inputs[0], nullptr);  // link 2 is beyond the count of 2
}

// The caller runs in round-to-nearest. Loading must compute 7 * 0.01f toward zero (0x1.1eb85p-4)
// and then restore the caller's mode.
TEST_F(Instruments, LoadingRoundsTowardZeroWhateverTheCallersMode) {
  std::fesetround(FE_TONEAREST);
  Instrument inst;
  InstrumentDesc d;
  ModuleDesc env = moduleOf(KIND_ENVELOPE);
  env.params[indexOf(EnvelopeParam::Attack)].raw = 7;
  d.modules = {env};
  loadInstrument(inst, d, 1, false);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);  // the caller's mode is given back
  std::fesetround(FE_TOWARDZERO);
  EXPECT_EQ(inst.modules[0]->param(EnvelopeParam::Attack), 0x1.1eb85p-4f);
}

// Bytes the kinds' own initialisations leave alone: the far end of the state area.
constexpr size_t kProbe = STATE_BYTES - 8;

// Marks the last eight state bytes and gate 3's last value. This makes visible whether initModule
// clears the state area and the gate detectors.
void markState(Module& m) {
  std::memset(m.state + kProbe, 0xA5, 8);
  m.gates[3].last = 1.0f;
}
// Checks the first and last marked bytes of the probe region.
bool stateMarked(const Module& m) {
  return m.state[kProbe] == 0xA5 && m.state[STATE_BYTES - 1] == 0xA5;
}

// A re-initialisation (first=false) clears state except for keep-state kinds, and it clears gates
// for every kind. A first initialisation clears state even for Delay. Code 600 has no
// kind-specific init and still loses its state.
TEST_F(Instruments, ReinitialisationKeepsStateOnlyForKeepStateKinds) {
  const InitContext ic{0};
  struct Case {
    uint32_t kind;
    bool kept;
  };
  const Case cases[] = {
      {KIND_OSCILLATOR, false},
      {KIND_OUTPUT, false},
      {600, false},  // no kind-specific init
      {KIND_DELAY, true},
  };
  for (const Case& c : cases) {
    Module m;
    m.kind = c.kind;
    markState(m);
    initModule(m, /*first=*/false, ic);
    EXPECT_EQ(stateMarked(m), c.kept) << c.kind;
    EXPECT_EQ(m.gates[3].last, 0.0f) << c.kind;  // gate detectors are always cleared

    markState(m);
    initModule(m, /*first=*/true, ic);
    EXPECT_FALSE(stateMarked(m)) << c.kind;  // a first initialisation clears every kind
  }
}

// Scans every code from FIRST_KIND_CODE to LAST_KIND_CODE and requires exactly these five to
// report keepsState.
TEST_F(Instruments, KeepStateKindsAreTheFive) {
  std::set<uint32_t> keep;
  for (uint32_t code = FIRST_KIND_CODE; code <= LAST_KIND_CODE; ++code) {
    if (keepsState(code)) keep.insert(code);
  }
  EXPECT_EQ(keep, (std::set<uint32_t>{KIND_REVERB, KIND_PAD_WAVETABLE, KIND_SAMPLER, KIND_DELAY,
                                      KIND_CHORUS}));
}

// Initialisation must not touch the output buffer, the stamp, the converted parameter values or
// the input pointers.
TEST_F(Instruments, InitialisationLeavesOutputStampParametersAndLinks) {
  Module m;
  m.kind = KIND_OSCILLATOR;
  m.output[5] = 0.25f;
  m.stamp = 9;
  m.params[indexOf(OscillatorParam::Shape)].value = 2.0f;
  m.inputs[1] = &m;
  initModule(m, true, InitContext{2});
  EXPECT_EQ(m.output[5], 0.25f);
  EXPECT_EQ(m.stamp, 9);
  EXPECT_EQ(m.param(OscillatorParam::Shape), 2.0f);
  EXPECT_EQ(m.inputs[1], &m);
}

// A Sampler recording Envelope + Delay through a Mixer. The pre-render advances both; the
// re-initialisation after it resets the Envelope (no kept state) but not the Delay's write
// position.
InstrumentDesc samplerInstrument(int samplers) {
  // Module layout: 0 is the output, reading module 1 (the first sampler). Each sampler reads the
  // mixer at samplers + 1. The envelope is at samplers + 2, and the delay at samplers + 3 reads
  // the envelope. With two samplers, the mixer is module 3, the envelope 4 and the delay 5.
  InstrumentDesc d;
  d.modules.push_back(moduleOf(KIND_OUTPUT, {1}));
  for (int i = 0; i < samplers; ++i) {
    ModuleDesc s = moduleOf(KIND_SAMPLER, {static_cast<uint8_t>(samplers + 1)});
    s.params[indexOf(SamplerParam::Octave)].raw = 4;
    s.params[indexOf(SamplerParam::Length)].raw = 1;  // 4/255 s: 691 samples, five Blocks
    s.params[indexOf(SamplerParam::End)].raw = 255;
    d.modules.push_back(s);
  }
  // The mixer's two inputs are the envelope (env) and the delay (env + 1).
  const uint8_t env = static_cast<uint8_t>(samplers + 2);
  ModuleDesc mixer = moduleOf(KIND_MIXER, {env, static_cast<uint8_t>(env + 1)});
  // Each mixer row gets the same raw 64.
  for (ParamDesc& p : mixer.params) p.raw = 64;
  d.modules.push_back(mixer);
  d.modules.push_back(moduleOf(KIND_ENVELOPE));
  ModuleDesc delay = moduleOf(KIND_DELAY, {env});
  delay.params[indexOf(DelayParam::Time)].raw = 99;
  d.modules.push_back(delay);
  return d;
}

// For one and then two samplers, the envelope after loading must match byte for byte a fresh
// envelope given a first initialisation. The delay instead keeps its write position: each
// sampler's pre-render adds 750, giving 750 with one sampler and 1500 with two.
TEST_F(Instruments, SamplerPreRenderIsFollowedByAReinitialisation) {
  for (int samplers = 1; samplers <= 2; ++samplers) {
    Instrument inst;
    const InstrumentDesc d = samplerInstrument(samplers);
    loadInstrument(inst, d, 1);
    Module& env = *inst.modules[samplers + 2];
    Module& delay = *inst.modules[samplers + 3];

    Module fresh;
    fresh.kind = KIND_ENVELOPE;
    setParameters(fresh, d.modules[samplers + 2].params);
    initModule(fresh, true, InitContext{1});
    EXPECT_EQ(std::memcmp(env.state, fresh.state, STATE_BYTES), 0) << samplers;
    EXPECT_EQ(env.stateAs<EnvelopeState>().voices[0].finished, 1) << samplers;
    // Each pre-render ran five Blocks through the Delay, whose position survives.
    EXPECT_EQ(delay.stateAs<DelayState>().voices[0].writePosition, 750u * samplers) << samplers;
  }
}

// With prepare=false, no sampler pre-render runs, so the delay at index 4 (one sampler) still has
// an all-zero state area.
TEST_F(Instruments, WithoutPreparingNothingIsPreRendered) {
  Instrument inst;
  loadInstrument(inst, samplerInstrument(1), 1, /*prepare=*/false);
  Module& delay = *inst.modules[4];
  for (size_t i = 0; i < STATE_BYTES; ++i) ASSERT_EQ(delay.state[i], 0) << i;
}

// ---- applyAutomation ----

Module automatedModule(uint32_t kind, size_t k, int32_t key, int32_t low, int32_t high) {
  // Every row has raw 0. Only row k carries the key and the low and high bounds, which are
  // narrowed to 16 bits.
  Module m;
  m.kind = kind;
  std::vector<ParamDesc> params(paramCount(kind));
  params[k] = ParamDesc{0, key, static_cast<uint16_t>(low), static_cast<uint16_t>(high)};
  setParameters(m, params);
  return m;
}

// x moves the value from low to high, each bound offset by min and multiplied by scale. For Math
// OffsetA, low 27 gives (27 - 127) * 0.125 = -12.5 and high 227 gives 12.5. For the filter cutoff,
// 100..9000 at x = 0.5 gives 4550. A falling range (low above high) is followed as given.
TEST_F(Instruments, AutomationMapsZeroToOneOntoLowToHigh) {
  struct Case {
    uint32_t kind;
    size_t k;
    int32_t low, high;
    float x;
    float value;
  };
  const Case cases[] = {
      {KIND_FILTER, indexOf(FilterParam::Cutoff), 100, 9000, 0.0f, 100.0f},
      {KIND_FILTER, indexOf(FilterParam::Cutoff), 100, 9000, 1.0f, 9000.0f},
      {KIND_FILTER, indexOf(FilterParam::Cutoff), 100, 9000, 0.5f, 4550.0f},
      {KIND_FILTER, indexOf(FilterParam::Cutoff), 9000, 100, 1.0f, 100.0f},  // a falling range
      {KIND_MATH, indexOf(MathParam::OffsetA), 27, 227, 0.0f, -12.5f},       // (low + min) * scale
      {KIND_MATH, indexOf(MathParam::OffsetA), 27, 227, 1.0f, 12.5f},        // (high + min) * scale
      // each step rounds to float toward zero: a = 33.33333 (0x1.0aaaa8p+5), then a * 0.01f
      {KIND_ENVELOPE, indexOf(EnvelopeParam::Sustain), 0, 100, 0x1.555554p-2f, 0x1.55555p-2f},
  };
  for (const Case& c : cases) {
    Module m = automatedModule(c.kind, c.k, 5, c.low, c.high);
    applyAutomation(m, 5, c.x);
    EXPECT_EQ(m.params[c.k].value, c.value) << c.kind << " row " << c.k << " x " << c.x;
  }
}

TEST_F(Instruments, AutomationTouchesOnlyAutomatableRowsWithTheKey) {
  using P = FilterParam;
  // Only the cutoff row carries key 5, with range 100..9000.
  Module m = automatedModule(KIND_FILTER, indexOf(P::Cutoff), 5, 100, 9000);
  // The cutoff depth is not automatable; a key that happens to match must not move it.
  ParamSlot& depthSlot = m.params[indexOf(P::CutoffModDepth)];
  // The key is written straight into a non-automatable slot, because setParameters would not copy
  // it there.
  depthSlot.key = 5;
  depthSlot.low = 1;
  depthSlot.high = 2;
  const float depth = m.param(P::CutoffModDepth);
  // The resonance is automatable but carries another key (0).
  const float resonance = m.param(P::Resonance);
  applyAutomation(m, 5, 1.0f);
  EXPECT_EQ(m.param(P::Cutoff), 9000.0f);
  EXPECT_EQ(m.param(P::CutoffModDepth), depth);
  EXPECT_EQ(m.param(P::Resonance), resonance);

  // Lane keys above 127 never match a slot key read from one zigzag byte.
  Module n = automatedModule(KIND_FILTER, indexOf(P::Cutoff), -1, 100, 9000);
  const float cutoff = n.param(P::Cutoff);
  applyAutomation(n, 255, 1.0f);
  EXPECT_EQ(n.param(P::Cutoff), cutoff);
}

// ---- Pre-render stamps ----

TEST(PrerenderStamp, StartsAtTwoToTheThirtyInAFreshProcess) {
  // The threadsafe style runs the check in a freshly executed binary. This gives a fresh counter,
  // which must hand out 1073741824 (2^30) and then 1073741825.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes the binary: a fresh counter
  EXPECT_EXIT(
      {
        const bool ok = nextPrerenderStamp() == 1073741824 && nextPrerenderStamp() == 1073741825;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Four threads draw 1000 stamps each. All 4000 must be distinct and none may fall below 2^30,
// whatever stamps earlier tests in this process have used.
TEST(PrerenderStamp, ThreadsNeverShareAStamp) {
  std::vector<std::vector<int32_t>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) {
    threads.emplace_back([&g] {
      for (int i = 0; i < 1000; ++i) g.push_back(nextPrerenderStamp());
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_GE(*all.begin(), 1073741824);
}

}  // namespace
}  // namespace corv
