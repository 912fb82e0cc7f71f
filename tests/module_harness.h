// A small bench for testing one Module kind in isolation: the Module under test, source Modules
// (kind 520, which has no evaluation and so returns whatever its output holds) to feed its inputs,
// and a VoiceContext with a fresh stamp per evaluation. Engine rounding is set by the fixture.
// Shared by every kind's suite.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/graph/instrument.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/kinds.h"
#include "engine/modules/voice_context.h"

namespace corv::testing {

constexpr uint32_t KIND_SOURCE = 520;  // no evaluation: the output buffer is returned unchanged

inline void fill(Module& src, float x) {
  for (float& s : src.output) s = x;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEngineRounding();
    initSignalBuffers();
    ctx_.gate = ZeroSignal();
    ctx_.sends = ZeroSignal();
    ctx_.mixInput = ZeroSignal();
  }

  // A Module of `kind` with the named parameters set directly (the others 0), initialised as at
  // load.
  Module& make(uint32_t kind, const std::vector<ParamValue>& values, int voices = 1) {
    Module& m = blank(kind);
    for (const ParamValue& p : values) m.params[p.index].value = p.value;
    initModule(m, true, InitContext{voices});
    return m;
  }

  // A Module of `kind` with every parameter 0, initialised as at load.
  Module& add(uint32_t kind, int voices = MAX_VOICES) {
    Module& m = blank(kind);
    initModule(m, true, InitContext{voices});
    return m;
  }

  // An unlinked source Module whose output holds `value`.
  Module& source(float value) {
    Module& m = add(KIND_SOURCE);
    fill(m, value);
    return m;
  }
  static void fill(Module& m, float value) { testing::fill(m, value); }

  // A source Module linked to input k of m; fill its output to drive the input.
  Module& feed(Module& m, int k) {
    Module& src = blank(KIND_SOURCE);
    m.inputs[k] = &src;
    return src;
  }

  // One Block of m for `voice` with a new stamp.
  const float* run(Module& m, int voice = 0, const float* gate = nullptr) {
    ctx_.stamp = ++stamp_;
    ctx_.voice = voice;
    ctx_.gate = gate != nullptr ? gate : ZeroSignal();
    return evaluate(m, ctx_);
  }

  // `blocks` Blocks of m for `voice`, concatenated.
  std::vector<float> runBlocks(Module& m, int blocks, int voice = 0, const float* gate = nullptr) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      const float* o = run(m, voice, gate);
      out.insert(out.end(), o, o + BLOCK_FRAMES);
    }
    return out;
  }

  // A Module of `kind`, not yet initialised, owned by the test.
  Module& blank(uint32_t kind) {
    modules_.push_back(std::make_unique<Module>());
    Module& m = *modules_.back();
    m.kind = kind;
    return m;
  }

  VoiceContext ctx_;
  int32_t stamp_ = 0;
  std::vector<std::unique_ptr<Module>> modules_;
};

using KindTest = ModuleTest;

}  // namespace corv::testing
