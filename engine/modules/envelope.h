// The Envelope (kind 514): its descriptor, and its per-voice state record, exposed so tests can
// inspect and prepare it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"
#include "engine/modules/param_result_cache.h"

namespace corv {

// Parameters in stream order. Times are in seconds before the time scale.
enum class EnvelopeParam {
  Unused,
  Attack,
  Decay,
  Sustain,
  Release,
  TimeScale,
  AttackCurve,
  DecayCurve,
  ReleaseCurve,
  Retrigger,
  ReleaseMode,
  Count
};
enum class EnvelopeInput { Gate, Count };
constexpr uint32_t KIND_ENVELOPE = 514;
extern const KindInfo kEnvelopeKind;

constexpr int32_t ENVELOPE_IDLE_COUNTER = 26460000;  // 600 seconds: far past any envelope

struct EnvelopeVoice {
  int32_t counter;    // samples since the last note start
  int32_t releaseAt;  // envelope time of the release in samples; -1 while held
  int32_t offset;     // start offset of the envelope clock in samples
  float level;        // last output value
  uint8_t finished;   // 1: silent until the next note
};

struct EnvelopeState {
  EnvelopeVoice voices[MAX_VOICES];
  ParamResultCache curvePowers[3];  // 10^x of the attack, decay and release curves
};

// One segment's curve remembered per envelope time: the pow of a time n (in samples) once a note
// has reached it. Every note of an Instrument passes through the same times, so from the second
// note on an attack or decay costs a lookup per sample instead of a pow. Exact: an entry is the pow
// of the same arguments in the engine's one rounding mode, the key holds every float those
// arguments are made of, and a new key forgets every entry. The storage is sized at load from the
// segment's time and never grows; a time outside it is computed each time it is needed.
class CurveMemo {
 public:
  static constexpr int32_t MAX_ENTRIES = 1 << 18;  // 5.9 s of envelope time

  // Storage for `entries` times (at most MAX_ENTRIES); keeps what is there if it is large enough.
  void reserve(int32_t entries);
  // Makes `key` current, with entry 0 at time `first`; a different key forgets every entry.
  void use(const std::array<uint32_t, 3>& key, int32_t first);

  // The value of time n: compute() once, then the remembered value while the key holds.
  template <class F>
  double at(int32_t n, F compute) {
    const int64_t i = int64_t{n} - first_;
    if (i < 0 || i >= capacity_) return compute();
    if (!known_[i]) {
      values_[i] = compute();
      known_[i] = 1;
      if (i >= touched_) touched_ = static_cast<int32_t>(i) + 1;
    }
    return values_[i];
  }

 private:
  std::array<uint32_t, 3> key_{};
  bool keyed_ = false;
  int32_t first_ = 0;
  int32_t capacity_ = 0;
  int32_t touched_ = 0;  // entries at and above this index are all unknown
  std::unique_ptr<double[]> values_;
  std::unique_ptr<uint8_t[]> known_;
};

// The memos of the attack (times from 0) and decay (times from the attack's end) curves.
struct EnvelopeMemos : ModuleExtra {
  CurveMemo attack, decay;
};

// Entries the attack and decay memos of an Envelope with these parameters reserve at load.
struct EnvelopeMemoSize {
  int32_t attack, decay;
  uint64_t bytes() const;
};
EnvelopeMemoSize envelopeMemoSize(const Module& m);

}  // namespace corv
