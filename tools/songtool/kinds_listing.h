// The reference of every Module kind for song authors: parameters with their ranges in units,
// scales and automation, and input names.
#pragma once

#include <string>

namespace corv::songtool {

std::string kindsListing();

}  // namespace corv::songtool
