// The song dumper: a decoded stream printed in the song format. Compiling the text gives back the
// identical stream. A stream carries no names, so tracks, modules, patterns and step tables get
// generated ones (track0, filter3, p0, table0).
#pragma once

#include <string>

#include "engine/song/song_description.h"

namespace corv::songtool {

std::string dumpSong(const SongDescription& song);

}  // namespace corv::songtool
