// Which Modules of an instrument the root (Module 0) reaches through their input links: the
// compiler warns about the others (they never play), and the studio marks them. Any link counts,
// named input or raw index; one at or beyond the Module count, or to the root, is unconnected.
// Threading: a pure function.
#pragma once

#include <vector>

#include "engine/song/song_description.h"

namespace corv::songtool {

std::vector<bool> reachableModules(const InstrumentDesc& instrument);

}  // namespace corv::songtool
