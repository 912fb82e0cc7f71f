#include "engine/load_budget.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/base/fp_mode.h"
#include "engine/engine.h"
#include "engine/graph/instrument.h"
#include "engine/modules/delay_lines.h"
#include "engine/modules/envelope.h"
#include "engine/modules/kinds.h"
#include "engine/modules/modules.h"
#include "engine/modules/pad_wavetable.h"
#include "engine/modules/reverb.h"

namespace corv {
namespace {

constexpr uint64_t FLOAT_BYTES = sizeof(float);
// The small allocations around each Module (its buffer slots, kind-owned records): an allowance.
constexpr uint64_t MODULE_BOOKKEEPING = 4096;

// Bytes of an Envelope's curve memos, sized from its parameters as loading sizes them.
uint64_t envelopeBytes(const ModuleDesc& md) {
  ScopedEngineRounding rounding;
  auto m = std::make_unique<Module>();
  m->kind = md.kind;
  setParameters(*m, md.params);
  return envelopeMemoSize(*m).bytes();
}

// Bytes a Module allocates at initialisation for a track of `voices` voices.
uint64_t moduleBytes(const ModuleDesc& md, int voices) {
  const uint32_t kind = md.kind;
  const uint64_t lineVoices = static_cast<uint64_t>(lineVoiceCount(voices));
  uint64_t bytes = sizeof(Module) + MODULE_BOOKKEEPING;
  switch (kind) {
    case KIND_CHORUS:
      bytes += sizeof(ChorusSineCache);
      [[fallthrough]];
    case KIND_DELAY:
    case KIND_COMB:
      bytes += lineVoices * LINE_SAMPLES * FLOAT_BYTES;
      break;
    case KIND_REVERB:
      bytes += lineVoices *
               (uint64_t{REVERB_COMBS} * REVERB_COMB_LINE +
                uint64_t{REVERB_ALLPASSES} * REVERB_ALLPASS_LINE) *
               FLOAT_BYTES;
      break;
    case KIND_PAD_WAVETABLE:
      bytes += padWavetableLoadBytes();
      break;
    case KIND_SAMPLER:
      bytes += samplerLoadBytes();
      break;
    case KIND_ENVELOPE:
      bytes += envelopeBytes(md);
      break;
    default:
      break;
  }
  return bytes;
}

// The song-wide storage: the pattern and step-table arrays and the automation segments.
uint64_t songBytes(const SongDescription& song) {
  uint64_t rows = 1;
  for (uint8_t p : song.orderList) {
    if (p < song.patterns.size()) rows += song.patterns[p].rowCount;
  }
  // Each track keeps its mix and sends of the last MIX_RING_BLOCKS Blocks.
  const uint64_t trackOutputs = mixRingBytes(song.tracks.size());
  return sizeof(Engine) + uint64_t{MAX_PATTERNS} * sizeof(Pattern) +
         uint64_t{MAX_ARP_TABLES} * sizeof(ArpTable) +
         rows * MAX_TRACKS * MAX_CONTROL_COLUMNS * sizeof(AutomationSegment) + trackOutputs;
}

std::string moduleName(int track, size_t module, uint32_t kind) {
  const KindInfo* info = kindInfo(kind);
  return "track " + std::to_string(track) + ", module " + std::to_string(module) + " (" +
         (info != nullptr ? info->name : "kind " + std::to_string(kind)) + ")";
}

std::string mib(uint64_t bytes) {
  return std::to_string((bytes + (uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// Walks the Modules in loading order, adding each one's needs to `total`; `visit` sees the total
// after every Module.
void walk(const SongDescription& song, LoadEstimate& total,
          const std::function<void(int, size_t, uint32_t)>& visit) {
  const uint64_t recordedBlocks =
      (static_cast<uint64_t>(samplerMaxRecorded()) + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    const TrackDesc& track = song.tracks[t];
    const auto& modules = track.instrument.modules;
    const uint64_t samplers = static_cast<uint64_t>(
        std::count_if(modules.begin(), modules.end(),
                      [](const ModuleDesc& m) { return m.kind == KIND_SAMPLER; }));
    for (size_t i = 0; i < modules.size(); ++i) {
      const uint32_t kind = modules[i].kind;
      total.memoryBytes += moduleBytes(modules[i], track.noteColumns);
      if (kind == KIND_PAD_WAVETABLE) total.wavetableBuilds += 1 + samplers;
      if (kind == KIND_SAMPLER) {
        ++total.prerenders;
        total.prerenderEvaluations += recordedBlocks * modules.size();
      }
      if (visit) visit(static_cast<int>(t), i, kind);
    }
  }
}

}  // namespace

LoadEstimate estimateLoad(const SongDescription& song) {
  LoadEstimate total;
  total.memoryBytes = songBytes(song);
  walk(song, total, nullptr);
  return total;
}

void checkLoadBudget(const SongDescription& song, const LoadBudget& budget) {
  LoadEstimate total;
  total.memoryBytes = songBytes(song);
  if (total.memoryBytes > budget.memoryBytes) {
    throw LoadBudgetError("loading needs more than the memory budget of " +
                          mib(budget.memoryBytes) + " for the song's patterns and automation");
  }
  walk(song, total, [&](int t, size_t i, uint32_t kind) {
    const std::string where = moduleName(t, i, kind);
    if (total.memoryBytes > budget.memoryBytes) {
      throw LoadBudgetError("loading needs more than the memory budget of " +
                            mib(budget.memoryBytes) + ": " + where + " brings it to " +
                            mib(total.memoryBytes));
    }
    if (total.wavetableBuilds > budget.wavetableBuilds) {
      throw LoadBudgetError("loading needs more than " + std::to_string(budget.wavetableBuilds) +
                            " PadWavetable builds: " + where + " brings them to " +
                            std::to_string(total.wavetableBuilds));
    }
    if (total.prerenderEvaluations > budget.prerenderEvaluations) {
      throw LoadBudgetError("Sampler pre-renders need more than " +
                            std::to_string(budget.prerenderEvaluations) +
                            " Module evaluations: " + where + " brings them to " +
                            std::to_string(total.prerenderEvaluations));
    }
  });
}

}  // namespace corv
