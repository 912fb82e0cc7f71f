// What to add to "outside the range" when the kind has another way to reach the value: a
// parameter whose descriptor row names a multiplier (ParamInfo::multiplier; an Envelope's times
// are short of a long release on their own, but its time_scale multiplies them). Pure functions:
// any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/modules/kinds.h"

namespace corv::songtool {

// "" or "; ..." naming the parameter that multiplies `p` of kind `kind`, with a worked example for
// `value` (in p's unit) where one fits.
std::string rangeHint(uint32_t kind, const ParamInfo& p, double value);

}  // namespace corv::songtool
