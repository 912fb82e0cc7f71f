#include "engine/graph/instrument.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/modules/modules.h"
#include "engine/platform/fp_mode.h"
#include "engine/song/bit_reader.h"
#include "engine/song/song_description.h"

namespace corv {
namespace {

bool isAutomatable(const ParamSpec& row) { return (row.automatable & 0xFF) != 0; }

// Rows of a kind up to the terminating zero-scale row, never more than a Module has slots.
int rowCount(const ParamSpec* rows) {
  int n = 0;
  while (n < MAX_PARAMS && rows[n].scale != 0.0f) ++n;
  return n;
}

}  // namespace

int paramWidth(const ParamSpec& row) {
  const int32_t d =
      static_cast<int32_t>(static_cast<uint32_t>(row.max) - static_cast<uint32_t>(row.min));
  if (d < 0) return 32;  // the range spans 2^31 or more
  if (d == 0) return 1;
  return static_cast<int>(std::bit_width(static_cast<uint32_t>(d)));
}

std::vector<ParamDesc> readParameters(uint32_t kind, BitReader& reader) {
  const ParamSpec* rows = paramSpecs(kind);
  const int count = rowCount(rows);
  std::vector<ParamDesc> params(count);
  for (int k = 0; k < count; ++k) {
    const std::string name = "parameter " + std::to_string(k);
    ParamDesc& p = params[k];
    p.raw = static_cast<uint32_t>(reader.readBits(paramWidth(rows[k]), name.c_str()));
    if (isAutomatable(rows[k])) {
      p.key = reader.readZigzag((name + " automation key").c_str());
      p.low = static_cast<uint16_t>(reader.readBits(16, (name + " automation low").c_str()));
      p.high = static_cast<uint16_t>(reader.readBits(16, (name + " automation high").c_str()));
    }
  }
  return params;
}

void setParameters(Module& m, const std::vector<ParamDesc>& params) {
  const ParamSpec* rows = paramSpecs(m.kind);
  const int count = rowCount(rows);
  for (int k = 0; k < count; ++k) {
    const ParamDesc p = static_cast<size_t>(k) < params.size() ? params[k] : ParamDesc{};
    ParamSlot& slot = m.params[k];
    slot.raw = static_cast<int32_t>(p.raw);
    // raw + min wraps in 32 bits: the Constant's 32-bit field is an excess-2147483647 code.
    const int32_t sum = static_cast<int32_t>(p.raw + static_cast<uint32_t>(rows[k].min));
    slot.value = static_cast<float>(static_cast<double>(sum) * static_cast<double>(rows[k].scale));
    if (isAutomatable(rows[k])) {
      slot.key = p.key;
      slot.low = p.low;
      slot.high = p.high;
    }
  }
}

void initModule(Module& m, bool first, const InitContext& ic) {
  if (first || !keepsState(m.kind)) std::memset(m.state, 0, sizeof m.state);
  for (GateDetector& g : m.gates) g = GateDetector{};
  const KindInfo* info = kindInfo(m.kind);
  if (info != nullptr && info->init != nullptr) info->init(m, ic);
}

void loadInstrument(Instrument& inst, const InstrumentDesc& desc, int32_t loadingVoiceCount,
                    bool prepare) {
  if (desc.modules.size() > static_cast<size_t>(MAX_MODULES)) {
    throw std::invalid_argument("instrument has " + std::to_string(desc.modules.size()) +
                                " modules, more than " + std::to_string(MAX_MODULES));
  }
  // Parameter values and kind initialisations are computed with loading's rounding.
  ScopedEngineRounding rounding;
  const InitContext ic{loadingVoiceCount};

  inst.stamp = 0;
  inst.modules.clear();
  inst.moduleCount = static_cast<int32_t>(desc.modules.size());
  inst.modules.reserve(desc.modules.size());
  for (const ModuleDesc& md : desc.modules) {
    auto m = std::make_unique<Module>();
    m->kind = md.kind;
    setParameters(*m, md.params);
    if (prepare) initModule(*m, true, ic);
    inst.modules.push_back(std::move(m));
  }

  // Module 0 can never be an input (0 means unconnected); a module may name itself.
  for (int i = 0; i < inst.moduleCount; ++i) {
    for (int j = 0; j < MAX_INPUTS; ++j) {
      const int x = desc.modules[i].links[j];
      inst.modules[i]->inputs[j] =
          (x == 0 || x >= inst.moduleCount) ? nullptr : inst.modules[x].get();
    }
  }

  if (!prepare) return;
  // Each Sampler records with the graph as the previous pre-render left it re-initialised.
  for (int i = 0; i < inst.moduleCount; ++i) {
    if (inst.modules[i]->kind != KIND_SAMPLER) continue;
    prerenderSampler(*inst.modules[i]);
    for (auto& m : inst.modules) initModule(*m, false, ic);
  }
}

void applyAutomation(Module& m, int32_t key, float x) {
  const ParamSpec* rows = paramSpecs(m.kind);
  const int count = rowCount(rows);
  for (int k = 0; k < count; ++k) {
    ParamSlot& slot = m.params[k];
    if (slot.key != key || !isAutomatable(rows[k])) continue;
    const float a =
        static_cast<float>(static_cast<double>(slot.low) +
                           static_cast<double>(slot.high - slot.low) * static_cast<double>(x));
    const float b = static_cast<float>(static_cast<double>(a) + static_cast<double>(rows[k].min));
    slot.value = static_cast<float>(static_cast<double>(b) * static_cast<double>(rows[k].scale));
  }
}

int32_t nextPrerenderStamp() {
  static std::atomic<int32_t> counter{1073741824};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace corv
