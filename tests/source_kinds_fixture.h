// A small harness for testing one Module kind directly: Modules made by hand, initialised as the
// loader does, evaluated Block by Block for a chosen voice and gate. Shared by the sound-source
// kind suites.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/driver/signal_buffers.h"
#include "engine/graph/evaluate.h"
#include "engine/graph/instrument.h"
#include "engine/graph/kinds.h"
#include "engine/platform/fp_mode.h"

namespace corv::testing {

class KindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEngineRounding();
    initSignalBuffers();
    ctx.gate = ZeroSignal();
    ctx.sends = ZeroSignal();
    ctx.mixInput = ZeroSignal();
  }

  // A Module of `kind` with parameter values set directly, initialised with first = true.
  Module& add(uint32_t kind, const std::vector<float>& params = {}, int voices = MAX_VOICES) {
    modules.push_back(std::make_unique<Module>());
    Module& m = *modules.back();
    m.kind = kind;
    for (size_t k = 0; k < params.size(); ++k) m.params[k].value = params[k];
    initModule(m, true, InitContext{voices});
    return m;
  }

  // A fixed signal: kind 520 has no evaluation, so its output stays what the test writes.
  Module& source(float value) {
    Module& m = add(520);
    fill(m, value);
    return m;
  }
  static void fill(Module& m, float value) {
    for (float& s : m.output) s = value;
  }

  // Evaluates m for one Block of `voice` with the given gate signal (a fresh stamp each call).
  const float* run(Module& m, int voice = 0, const float* gate = nullptr) {
    ctx.stamp = ++stamp;
    ctx.voice = voice;
    ctx.gate = gate ? gate : ZeroSignal();
    return evaluate(m, ctx);
  }

  // Runs `blocks` Blocks for one voice and returns the concatenated output.
  std::vector<float> runBlocks(Module& m, int blocks, int voice = 0, const float* gate = nullptr) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      const float* o = run(m, voice, gate);
      out.insert(out.end(), o, o + BLOCK_FRAMES);
    }
    return out;
  }

  std::vector<std::unique_ptr<Module>> modules;
  VoiceContext ctx;
  int32_t stamp = 0;
};

}  // namespace corv::testing
