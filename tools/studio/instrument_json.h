// A track's instrument as the studio's page draws it: its Modules in stream order, each with its
// name, kind code, every parameter row of its kind as stored (raw field, automation key, low and
// high), each input of its kind as the index of the Module it reads (-1: unconnected) and whether
// the root reaches it (songtool/module_reach.h: what the compiler warns never plays). Shape:
//   [{name, kind, params: [{raw, key, low, high}], inputs: [module | -1], reachable}]
// A row that automation cannot move has key -1, low 0 and high 0, as has an automatable row
// without a slot. Threading: pure functions; call from any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/song/song_description.h"
#include "tools/songtool/song_compiler.h"

namespace corv::studio {

// `names` by Module index (a Module without one gets "").
nlohmann::json instrumentJson(const InstrumentDesc& instrument,
                              const std::vector<std::string>& names);
// Track `track` of a compiled song (an empty array for a track it does not have).
nlohmann::json trackInstrumentJson(const songtool::CompiledSong& song, size_t track);

}  // namespace corv::studio
