// libFuzzer target: any bytes through the stream decoder; an accepted stream builds an Engine
// (Modules initialised, Samplers pre-rendered, one worker) and renders a few Blocks.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/base/fp_mode.h"
#include "engine/base/status.h"
#include "engine/block_pipeline.h"
#include "engine/engine.h"
#include "engine/load_budget.h"

namespace {

constexpr int BLOCKS = 4;
// Far below the default budget: the fuzzer's memory limit is 2 GiB and each input must load in
// well under a second.
corv::LoadBudget fuzzBudget() {
  corv::LoadBudget b;
  b.memoryBytes = uint64_t{256} << 20;
  b.wavetableBuilds = 2;
  b.prerenderEvaluations = 20'000;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv;
  LoadOptions options;
  options.workerCount = 1;
  options.budget = fuzzBudget();
  // A stream the decoder rejects, or one over the budget, is an error and nothing more.
  auto engine = loadSong(std::span<const uint8_t>(data, size), options);
  if (!engine) return 0;
  ScopedEngineRounding rounding;
  for (int b = 0; b < BLOCKS; ++b) advanceBlock(**engine);
  return 0;
}
