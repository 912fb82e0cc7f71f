/*
 * Builds a track's Module graph from its decoded description and sets parameter values from raw
 * stream fields or from automation lanes. loadInstrument checks the Module count and then calls
 * build. build creates and parameterises each Module, links inputs by index, and runs each
 * pre-render, re-initialising every Module after each one. Any allocation failure inside build
 * becomes an OutOfMemory Status.
 */
#include "engine/graph/instrument.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/base/fp_mode.h"
#include "engine/song/param_fields.h"
#include "engine/song/song_description.h"

namespace corv {

void setParameter(Module& m, int k, const ParamDesc& p) {
  const ParamSpec& row = paramSpecs(m.kind)[k];
  ParamSlot& slot = m.params[k];
  slot.raw = static_cast<int32_t>(p.raw);
  // raw + min wraps in 32 bits: the Constant's 32-bit field is an excess-2147483647 code.
  const int32_t sum = static_cast<int32_t>(p.raw + static_cast<uint32_t>(row.min));
  // The sum is taken in uint32, so with raw 0 and min -5 it wraps to the bit pattern of -5 and
  // value becomes -5 × scale. The product is computed in double and rounded once to float.
  slot.value = static_cast<float>(static_cast<double>(sum) * static_cast<double>(row.scale));
  // Rows that are not automatable leave key, low and high as the slot already held them.
  if (isAutomatable(row)) {
    slot.key = p.key;
    slot.low = p.low;
    slot.high = p.high;
  }
}

void setParameters(Module& m, const std::vector<ParamDesc>& params) {
  const int count = paramRowCount(paramSpecs(m.kind));
  for (int k = 0; k < count; ++k) {
    // Rows with no matching entry get a default ParamDesc, and entries beyond the kind's row count
    // are ignored.
    setParameter(m, k, static_cast<size_t>(k) < params.size() ? params[k] : ParamDesc{});
  }
}

void initModule(Module& m, bool first, const InitContext& ic) {
  // With first false, kinds that keep state keep their state area, so a re-initialisation after a
  // pre-render leaves it intact.
  if (first || !keepsState(m.kind)) std::memset(m.state, 0, sizeof m.state);
  for (GateDetector& g : m.gates) g = GateDetector{};
  const KindInfo* info = kindInfo(m.kind);
  if (info != nullptr && info->init != nullptr) info->init(m, ic);
}

namespace {

void build(Instrument& inst, const InstrumentDesc& desc, int32_t loadingVoiceCount, bool prepare) {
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
      // Index 0 and indices at or past moduleCount both leave the input unconnected.
      inst.modules[i]->inputs[j] =
          (x == 0 || x >= inst.moduleCount) ? nullptr : inst.modules[x].get();
    }
  }

  if (!prepare) return;
  // Each pre-render (a Sampler's) records with the graph as the previous one left it
  // re-initialised.
  for (int i = 0; i < inst.moduleCount; ++i) {
    const KindInfo* info = kindInfo(inst.modules[i]->kind);
    if (info == nullptr || info->prerender == nullptr) continue;
    info->prerender(*inst.modules[i], inst.faults);
    // The next pre-render therefore starts from a freshly initialised graph, with state-keeping
    // kinds excepted.
    for (auto& m : inst.modules) initModule(*m, false, ic);
  }
}

}  // namespace

Status loadInstrument(Instrument& inst, const InstrumentDesc& desc, int32_t loadingVoiceCount,
                      bool prepare) {
  // This check happens before build, so an oversized record allocates nothing.
  if (desc.modules.size() > static_cast<size_t>(MAX_MODULES)) {
    return Status::invalid("the instrument has " + std::to_string(desc.modules.size()) +
                           " modules, more than " + std::to_string(MAX_MODULES));
  }
  try {
    build(inst, desc, loadingVoiceCount, prepare);
  } catch (const std::bad_alloc&) {
    // A table, a line or a recording larger than this machine can give.
    return Status::outOfMemory("not enough memory to build the instrument");
  }
  return {};
}

void applyAutomation(Module& m, int32_t key, float x) {
  for (const int k : automatableRows(m.kind)) {
    ParamSlot& slot = m.params[k];
    if (slot.key != key) continue;
    const ParamSpec* rows = paramSpecs(m.kind);
    // Maps x linearly from low to high, then adds min and multiplies by scale, with one float
    // rounding at each step. For example, low 10, high 20, x 0.5 and min -5 give a = 15, b = 10
    // and value = 10 × scale. Every row whose key matches is updated, not only the first.
    const float a =
        static_cast<float>(static_cast<double>(slot.low) +
                           static_cast<double>(slot.high - slot.low) * static_cast<double>(x));
    const float b = static_cast<float>(static_cast<double>(a) + static_cast<double>(rows[k].min));
    slot.value = static_cast<float>(static_cast<double>(b) * static_cast<double>(rows[k].scale));
  }
}

}  // namespace corv
