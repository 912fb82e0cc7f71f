#include "engine/load_budget.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/base/fp_mode.h"
#include "engine/engine.h"
#include "engine/graph/instrument.h"
#include "engine/modules/kinds.h"

namespace corv {
namespace {

// The small allocations around each Module (its buffer slots, kind-owned records): an allowance.
constexpr uint64_t MODULE_BOOKKEEPING = 4096;

// Bytes a Module allocates at loading for a track of `voices` voices: the record and what its
// kind's initialisation adds, worked out from its parameters as loading sets them. `scratch` is a
// Module to set them in.
uint64_t moduleBytes(const ModuleDesc& md, int voices, Module& scratch) {
  uint64_t bytes = sizeof(Module) + MODULE_BOOKKEEPING;
  const KindInfo* info = kindInfo(md.kind);
  if (info != nullptr && info->loadBytes != nullptr) {
    ScopedEngineRounding rounding;  // the parameter values as loading computes them
    scratch.kind = md.kind;
    setParameters(scratch, md.params);
    bytes += info->loadBytes(scratch, voices);
  }
  return bytes;
}

// The kind's facts, or those of a kind without an entry (which builds nothing).
const KindInfo& kindOrNone(uint32_t kind) {
  static const KindInfo none{};
  const KindInfo* info = kindInfo(kind);
  return info != nullptr ? *info : none;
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
// after every Module and stops the walk by returning false.
void walk(const SongDescription& song, LoadEstimate& total,
          const std::function<bool(int, size_t, uint32_t)>& visit) {
  const auto scratch = std::make_unique<Module>();
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    const TrackDesc& track = song.tracks[t];
    const auto& modules = track.instrument.modules;
    // Every pre-render initialises the whole Instrument again, and so builds its tables again.
    const uint64_t prerenders = static_cast<uint64_t>(
        std::count_if(modules.begin(), modules.end(),
                      [](const ModuleDesc& m) { return kindOrNone(m.kind).prerender != nullptr; }));
    for (size_t i = 0; i < modules.size(); ++i) {
      const uint32_t kind = modules[i].kind;
      const KindInfo& info = kindOrNone(kind);
      total.memoryBytes += moduleBytes(modules[i], track.noteColumns, *scratch);
      if (info.buildsTable) total.wavetableBuilds += 1 + prerenders;
      if (info.prerender != nullptr) {
        // An upper bound: the longest recording, every Module of the Instrument at every Block.
        const uint64_t blocks =
            (static_cast<uint64_t>(info.prerenderSamples) + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
        ++total.prerenders;
        total.prerenderEvaluations += blocks * modules.size();
      }
      if (visit && !visit(static_cast<int>(t), i, kind)) return;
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

Status checkLoadBudget(const SongDescription& song, const LoadBudget& budget) {
  const auto refused = [](const std::string& what) {
    return Status::invalid("the stream is too large to load: " + what);
  };
  LoadEstimate total;
  total.memoryBytes = songBytes(song);
  if (total.memoryBytes > budget.memoryBytes) {
    return refused("loading needs more than the memory budget of " + mib(budget.memoryBytes) +
                   " for the song's patterns and automation");
  }
  Status refusal;
  walk(song, total, [&](int t, size_t i, uint32_t kind) {
    const std::string where = moduleName(t, i, kind);
    if (total.memoryBytes > budget.memoryBytes) {
      refusal = refused("loading needs more than the memory budget of " + mib(budget.memoryBytes) +
                        ": " + where + " brings it to " + mib(total.memoryBytes));
    } else if (total.wavetableBuilds > budget.wavetableBuilds) {
      refusal = refused("loading needs more than " + std::to_string(budget.wavetableBuilds) +
                        " PadWavetable builds: " + where + " brings them to " +
                        std::to_string(total.wavetableBuilds));
    } else if (total.prerenderEvaluations > budget.prerenderEvaluations) {
      refusal =
          refused("Sampler pre-renders need more than " +
                  std::to_string(budget.prerenderEvaluations) + " Module evaluations: " + where +
                  " brings them to " + std::to_string(total.prerenderEvaluations));
    }
    return refusal.ok();
  });
  return refusal;
}

}  // namespace corv
