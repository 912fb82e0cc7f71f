// The pre-render stamp counter shared by all Samplers of the process: evaluation stamps of the
// private contexts a Sampler records its input with, far above any Instrument's own stamps.
// Threading: an atomic counter; any loading thread may draw from it.
#pragma once

#include <cstdint>

namespace corv {

// Starts at 2^30; every call returns the next value.
int32_t nextPrerenderStamp();

}  // namespace corv
