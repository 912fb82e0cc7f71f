// The song a new file starts from: a few tracks with simple instruments (a filtered saw lead, a
// triangle bass, noise hats), a master with an echo, and one pattern that plays. It compiles
// without a warning (a test keeps it so). Immutable data: any thread.
#pragma once

#include <string_view>

namespace corv::studio {

std::string_view newSongTemplate();

}  // namespace corv::studio
