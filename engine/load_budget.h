// The loading budget: what a decoded stream will make the loader allocate and compute, worked out
// from its description alone before anything is allocated, and the check that refuses a stream
// over the budget with the track and Module that take it over. A valid stream can ask for a great
// deal (a PadWavetable a 2 MiB table, and 12 MiB more while it builds; a Reverb voice 7 MiB of comb
// lines; each Sampler pre-render re-initialises its whole Instrument, PadWavetables included).
// Threading: plain functions of their arguments; any thread.
#pragma once

#include <cstdint>

#include "engine/base/status.h"
#include "engine/song/song_description.h"

namespace corv {

constexpr uint64_t DEFAULT_LOAD_MEMORY = uint64_t{1} << 30;  // 1 GiB

struct LoadBudget {
  // Bytes of Module records, delay lines, wavetables, sample buffers, patterns and automation.
  uint64_t memoryBytes = DEFAULT_LOAD_MEMORY;
  // PadWavetable builds (each a 262,144-point transform): one per PadWavetable at start, and one
  // more for every Sampler pre-render of its Instrument.
  uint64_t wavetableBuilds = 1024;
  // Module evaluations of the Sampler pre-renders, counting every Module of the Instrument for
  // each recorded Block (an upper bound: the longest recording, the whole graph).
  uint64_t prerenderEvaluations = 50'000'000;
};

struct LoadEstimate {
  uint64_t memoryBytes = 0;
  uint64_t wavetableBuilds = 0;
  uint64_t prerenders = 0;
  uint64_t prerenderEvaluations = 0;
};

// What loading `song` needs.
LoadEstimate estimateLoad(const SongDescription& song);

// An error (InvalidData, "the stream is too large to load: ...") when loading `song` would exceed
// any figure of `budget`, naming the first track and Module whose needs cross it.
Status checkLoadBudget(const SongDescription& song, const LoadBudget& budget);

}  // namespace corv
