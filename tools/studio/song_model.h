// The song as the page's order list and pattern grid draw it, built from the compiled song and the
// names of its source, the same for both song forms (docs/studio-protocol.md, "The song model"):
// the tracks with their columns; for each track its patterns by name with their cells (combined
// form: every pattern under every track, as the track's slice of it); the order list as each
// position's length and each track's pattern there (null: silent); the step tables' names and
// the tempo. The cells are what the stream plays; a pattern the stream does not hold (nothing
// plays it) is read from the text. Plain functions: any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/songtool/edit/song_edit.h"

namespace corv::studio {

nlohmann::ordered_json songModel(const songtool::edit::SongText& song);

// The pattern each track plays at order position `position`: the combined pattern's name for
// every track, or each track's own pattern ("" where it is silent). Empty past the order list.
std::vector<std::string> patternsAt(const songtool::CompiledSong& song, int position);

}  // namespace corv::studio
