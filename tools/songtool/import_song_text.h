// The text of an imported song: the song format's per-track form, each track with its own
// patterns (one per distinct stretch of rows) and order list, the master last with the tempo
// changes in its control column, comments saying where each track came from. Pure: any thread.
#pragma once

#include <string>

#include "tools/songtool/import_arrange.h"

namespace corv::songtool {

// `source` names the MIDI file in the song's opening comment.
std::string importedSongText(const ImportedSong& song, const std::string& source);

}  // namespace corv::songtool
