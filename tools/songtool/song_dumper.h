// The song dumper: a decoded stream printed in the song format. Compiling the text gives back the
// identical stream. A stream carries no names, so tracks, modules, patterns and step tables get
// generated ones (track0, filter3, p0, table0).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/base/status.h"
#include "engine/song/song_description.h"

namespace corv::songtool {

std::string dumpSong(const SongDescription& song);

// The per-track form (each track's own patterns and order list, empty rows as counts) of a song
// whose `bytes` it gives back exactly; an error names what the form cannot say (patterns not
// numbered in the order the song first plays them, two patterns that differ in no track).
Result<std::string> dumpSongPerTrack(const SongDescription& song, std::span<const uint8_t> bytes);

}  // namespace corv::songtool
