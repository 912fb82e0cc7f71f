// What the kind descriptors claim about the code beside them: a parameter marked Live changes
// nothing that loading builds (so a live change is heard as automation would set it), and an
// unconnected input reads the default its row names. Every kind, every parameter and input.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graph/instrument.h"
#include "engine/modules/kinds.h"
#include "engine/modules/routing.h"
#include "engine/song/song_description.h"
#include "module_harness.h"

namespace corv {
namespace {

using testing::ModuleTest;

constexpr int VOICES = 2;
constexpr int BLOCKS = 4;
const InitContext kLoading{VOICES};

// 0 at the first sample, rising to about 200: a gate edge at every Block's start, audio-sized
// and frequency-sized values at once.
void fillRamp(Module& src) {
  for (int i = 0; i < BLOCK_FRAMES; ++i) src.output[i] = static_cast<float>(i) * 1.34f;
}

// The raw of the value a fraction f of the way through parameter p's range.
uint32_t rawAt(const ParamInfo& p, double f) {
  return static_cast<uint32_t>(static_cast<double>(int64_t{p.spec.max} - p.spec.min) * f);
}

// Settings of every parameter under which the others are seen at work: all in the middle (an
// Equalizer's bands designed), all at the top (a PadWavetable's 50 harmonics), and parameter i of
// n a fraction (i + 1) / (n + 1) through its range (a Sampler's segment start and end apart).
enum class Setting { Middle, Top, Spread };
constexpr Setting kSettings[] = {Setting::Middle, Setting::Top, Setting::Spread};
std::string settingName(Setting s) {
  return s == Setting::Middle ? "the parameters in the middle"
         : s == Setting::Top  ? "the parameters at the top"
                              : "the parameters spread";
}
std::vector<ParamDesc> rawsFor(const KindInfo& k, Setting s) {
  std::vector<ParamDesc> raws(k.params.size());
  const double n = static_cast<double>(raws.size()) + 1.0;
  for (size_t i = 0; i < raws.size(); ++i) {
    const double f = s == Setting::Middle ? 0.5 : s == Setting::Top ? 1.0 : (i + 1.0) / n;
    raws[i].raw = rawAt(k.params[i], f);
  }
  return raws;
}

// What loading leaves in a Module: its state area and its buffers, sizes and contents.
struct Built {
  std::vector<unsigned char> state;
  std::vector<std::vector<float>> buffers;
  bool operator==(const Built&) const = default;
};

Built built(const Module& m) {
  Built b;
  b.state.assign(m.state, m.state + STATE_BYTES);
  for (size_t slot = 0; slot < m.bufferSlots(); ++slot) {
    const float* data = m.existingBuffer(slot);
    b.buffers.emplace_back(data, data + (data ? m.bufferLength(slot) : 0));
  }
  return b;
}

class KindDescriptorTest : public ModuleTest {
 protected:
  // A Module of kind k with every input fed by a ramp plus the voice's note frequency (0 while
  // playing; what a pre-render records depends on the note it records at).
  Module& wired(const KindInfo& k) {
    Module& m = blank(k.code);
    Module& ramp = blank(testing::KIND_SOURCE);
    fillRamp(ramp);
    Module& note = blank(KIND_VOICE_PITCH);
    for (size_t j = 0; j < k.inputs.size(); ++j) {
      Module& sum = make(KIND_MATH, {{MathParam::GainA, 1.0f}, {MathParam::GainB, 1.0f}});
      sum.inputs[0] = &ramp;
      sum.inputs[1] = &note;
      m.inputs[j] = &sum;
    }
    return m;
  }

  // Loading as an Instrument's: parameters, first initialisation, then a pre-render followed by a
  // second initialisation.
  static void load(Module& m, const std::vector<ParamDesc>& raws) {
    setParameters(m, raws);
    initModule(m, true, kLoading);
    const KindInfo* k = kindInfo(m.kind);
    if (k->prerender != nullptr) {
      k->prerender(m, nullptr);
      initModule(m, false, kLoading);
    }
  }

  // The bits of BLOCKS Blocks of both voices (NaNs compare too), the context's gate a ramp as well.
  std::vector<uint32_t> play(Module& m) {
    Module& gate = blank(testing::KIND_SOURCE);
    fillRamp(gate);
    std::vector<uint32_t> out;
    for (int b = 0; b < BLOCKS; ++b) {
      for (int v = 0; v < VOICES; ++v) {
        const float* o = run(m, v, gate.output);
        for (int i = 0; i < BLOCK_SAMPLES; ++i) out.push_back(std::bit_cast<uint32_t>(o[i]));
      }
    }
    return out;
  }
};

// A Live parameter must leave what loading builds as it is: loads that differ only in it (its
// lowest, middle and highest value) build the same state, buffers and bus routes, and a Module
// loaded with the lowest and then set to another plays exactly as one loaded with that other
// (which covers kind-owned storage too, a wavetable). Only Rebuild parameters may fail.
TEST_F(KindDescriptorTest, OnlyRebuildParametersChangeWhatLoadingBuilds) {
  int checked = 0;
  for (const KindInfo& k : allKinds()) {
    if (k.init == nullptr && k.prerender == nullptr && k.busesRead == nullptr) continue;
    for (size_t p = 0; p < k.params.size(); ++p) {
      if (k.params[p].onChange == OnChange::Rebuild) continue;
      for (Setting s : kSettings) {
        SCOPED_TRACE(std::string(k.name) + "." + k.params[p].name + ", " + settingName(s));
        std::vector<ParamDesc> first = rawsFor(k, s);
        first[p].raw = rawAt(k.params[p], 0.0);
        Module& reloaded = wired(k);
        load(reloaded, first);
        const Built fromFirst = built(reloaded);
        // The track's bus routes are made at load from the buses its Modules read.
        const uint8_t busesFirst = k.busesRead ? k.busesRead(reloaded) : 0;
        for (double f : {0.5, 1.0}) {
          std::vector<ParamDesc> other = first;
          other[p].raw = rawAt(k.params[p], f);
          load(reloaded, other);
          EXPECT_TRUE(built(reloaded) == fromFirst) << "initialisation reads it: mark it Rebuild";
          if (k.busesRead != nullptr) {
            EXPECT_EQ(k.busesRead(reloaded), busesFirst) << "the routes read it: mark it Rebuild";
          }

          Module& changed = wired(k);
          load(changed, first);
          setParameters(changed, other);
          Module& fresh = wired(k);
          load(fresh, other);
          EXPECT_EQ(play(changed), play(fresh)) << "a change differs from a load: mark it Rebuild";
        }
        modules_.clear();  // a Reverb's lines are 14 MB a Module
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// An unconnected input reads what its row says: the same output as that input connected to a
// source that holds zeros, ones or the voice's gate.
TEST_F(KindDescriptorTest, UnconnectedInputsReadTheirRowsDefault) {
  for (const KindInfo& k : allKinds()) {
    if (k.eval == nullptr) continue;
    for (size_t j = 0; j < k.inputs.size(); ++j) {
      const InputDefault d = k.inputs[j].unconnected;
      if (d == InputDefault::None) continue;
      for (Setting s : kSettings) {
        SCOPED_TRACE(std::string(k.name) + " input " + k.inputs[j].name + ", " + settingName(s));
        Module& open = wired(k);
        open.inputs[j] = nullptr;
        Module& held = wired(k);
        Module& source = blank(testing::KIND_SOURCE);
        held.inputs[j] = &source;
        if (d == InputDefault::Zero) fill(source, 0.0f);
        if (d == InputDefault::One) fill(source, 1.0f);
        if (d == InputDefault::Gate) fillRamp(source);  // play() gives the context the same ramp
        load(open, rawsFor(k, s));
        load(held, rawsFor(k, s));
        EXPECT_EQ(play(open), play(held));
        modules_.clear();
      }
    }
  }
}

}  // namespace
}  // namespace corv
