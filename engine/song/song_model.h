// Builds the song model (SongData and the tracks' settings) from a decoded song. Runs once while
// loading, on the loading thread; the result is only read afterwards.
#pragma once

#include "engine/song/song.h"
#include "engine/song/song_description.h"

namespace corv {

// Fills `data` and the settings of tracks[0 .. trackCount - 1] from `d`, whose counts the decoder
// has already checked against the capacities.
void buildSongModel(const SongDescription& d, SongData& data, Track* tracks);

// The parts of buildSongModel: the header and order list, and one track's settings (note and
// control columns, control keys, volume; its voice state is left alone).
void buildSongHeader(const SongDescription& d, Song& song);
void buildTrackSettings(const TrackDesc& d, Track& track);

}  // namespace corv
