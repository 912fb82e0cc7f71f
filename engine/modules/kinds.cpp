/*
 * Builds the kind registry and the per-code lookup tables derived from it. `registry()` holds one
 * static array of descriptor copies in code order, and `SpecTables` is built once from that array
 * into fixed arrays indexed by code minus 512. Lookups by code check the 512..767 range first and
 * then index those arrays. A code in range with no descriptor finds zeroed entries: no kind, no
 * rows, no automatable rows. Name lookup scans the registry instead.
 */
#include "engine/modules/kinds.h"

#include "engine/modules/delay_lines.h"
#include "engine/modules/dynamics.h"
#include "engine/modules/envelope.h"
#include "engine/modules/equalizer.h"
#include "engine/modules/filter.h"
#include "engine/modules/noise.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/pad_wavetable.h"
#include "engine/modules/reverb.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"

namespace corv {
namespace {

// Every kind, in code order: the one list a new kind joins.
std::span<const KindInfo> registry() {
  // Copies of the descriptors, made at the first use; the descriptors themselves are constant data.
  static const KindInfo kinds[] = {
      kOutputKind,           // 512
      kOscillatorKind,       // 513
      kEnvelopeKind,         // 514
      kReverbKind,           // 515
      kFilterKind,           // 516
      kMathKind,             // 517
      kNoiseKind,            // 518
      kPadWavetableKind,     // 519
      kSamplerKind,          // 521
      kVoicePitchKind,       // 522
      kPitchKind,            // 523
      kConstantKind,         // 524
      kTempoKind,            // 526
      kVoiceInputKind,       // 527
      kCombKind,             // 528
      kDelayKind,            // 529
      kChorusKind,           // 530
      kBusInputKind,         // 532
      kEqualizerKind,        // 534
      kDistortionKind,       // 535
      kCompressorKind,       // 537
      kMultiplyKind,         // 539
      kMixerKind,            // 540
      kVoiceInputPlainKind,  // 543
  };
  // The array lives for the whole program, so the pointers that SpecTables stores into it stay
  // valid.
  return kinds;
}

// Flat ParamSpec tables by code, each with its terminating zero row.
struct SpecTables {
  // One row more than MAX_PARAMS, so even a kind with 64 parameters keeps a zero row as its
  // terminator.
  ParamSpec rows[LAST_KIND_CODE - FIRST_KIND_CODE + 1][MAX_PARAMS + 1] = {};
  int counts[LAST_KIND_CODE - FIRST_KIND_CODE + 1] = {};
  uint8_t automatable[LAST_KIND_CODE - FIRST_KIND_CODE + 1][MAX_PARAMS] = {};
  int automatableCounts[LAST_KIND_CODE - FIRST_KIND_CODE + 1] = {};
  const KindInfo* byCode[LAST_KIND_CODE - FIRST_KIND_CODE + 1] = {};
  SpecTables() {
    for (const KindInfo& k : registry()) {
      // Filter, code 516, lands at index 4.
      int idx = static_cast<int>(k.code - FIRST_KIND_CODE);
      byCode[idx] = &k;
      counts[idx] = static_cast<int>(k.params.size());
      for (size_t r = 0; r < k.params.size(); ++r) rows[idx][r] = k.params[r].spec;
      // This stops at the first row whose scale is 0, the same end rule readers of paramSpecs use.
      // For Filter, rows 1 and 2 are flagged, so automatable[4] is {1, 2} and its count is 2.
      for (int r = 0; r < MAX_PARAMS && rows[idx][r].scale != 0.0f; ++r) {
        if ((rows[idx][r].automatable & 0xFF) != 0)
          automatable[idx][automatableCounts[idx]++] = static_cast<uint8_t>(r);
      }
    }
  }
};

const SpecTables& tables() {
  // The tables are built on the first lookup from any of the functions below, and only once.
  static const SpecTables t;
  return t;
}

bool inRange(uint32_t code) { return code >= FIRST_KIND_CODE && code <= LAST_KIND_CODE; }

}  // namespace

const KindInfo* kindInfo(uint32_t code) {
  // A code in range with no kind reads the zero-initialised byCode slot, which is nullptr.
  return inRange(code) ? tables().byCode[code - FIRST_KIND_CODE] : nullptr;
}

// A linear scan over the registry; the first descriptor with that name wins.
const KindInfo* kindByName(std::string_view name) {
  for (const KindInfo& k : registry()) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

std::span<const KindInfo> allKinds() { return registry(); }

const ParamSpec* paramSpecs(uint32_t code) {
  // A lone zero row, so callers find the terminator at once.
  static const ParamSpec kEmpty[1] = {};
  return inRange(code) ? tables().rows[code - FIRST_KIND_CODE] : kEmpty;
}

int paramCount(uint32_t code) {
  return inRange(code) ? tables().counts[code - FIRST_KIND_CODE] : 0;
}

std::span<const uint8_t> automatableRows(uint32_t code) {
  if (!inRange(code)) return {};
  const int idx = static_cast<int>(code - FIRST_KIND_CODE);
  const SpecTables& t = tables();
  // The span points into the static tables, so it stays valid for the program's lifetime.
  return {t.automatable[idx], static_cast<size_t>(t.automatableCounts[idx])};
}

bool keepsState(uint32_t code) {
  const KindInfo* k = kindInfo(code);
  return k != nullptr && k->keepsState;
}

}  // namespace corv
