// Which tracks a render or a playback leaves out of the mix for --solo, --mute and --dry. A soloed
// track is heard as in the mix: with the return tracks that receive its sends (tracks that play
// no note of their own and read a bus it writes, and so on through their own sends); --dry leaves
// those out too. --mute always wins. The master track is never left out.
// Pure functions of the song's facts: any thread; kept apart from the commands so that whatever
// drives an engine resolves a selection the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/status.h"
#include "engine/engine.h"

namespace corv::songtool {

struct TrackSelection {
  std::vector<std::string> solo;  // track names or indexes
  std::vector<std::string> mute;
  bool dry = false;  // a soloed track alone, without the return tracks it sends into
};

// What the selection needs to know of each track of a song.
struct TrackRoles {
  int master = -1;
  std::vector<BusRoutes> routes;  // the buses each track reads and writes
  std::vector<bool> playsNotes;   // a note or a step table somewhere in the order list
};

TrackRoles trackRoles(const Engine& engine);
// The same for a song stream, read as far as its model.
Result<TrackRoles> trackRoles(std::span<const uint8_t> stream);

// A selection by track index (bit t: track t), as a mixer's switches give it; `dry` per track: a
// soloed track whose bit is set is heard without the return tracks its sends feed.
struct TrackMasks {
  uint32_t solo = 0;
  uint32_t mute = 0;
  uint32_t dry = 0;
  bool operator==(const TrackMasks&) const = default;
};

// The tracks left out (bit t) for `masks`. A bit past the song's tracks, or the master's, is an
// error (InvalidData) naming the switch and the track.
Result<uint32_t> resolveTrackMasks(const TrackRoles& roles, const TrackMasks& masks);

// The tracks left out (bit t), for `names` (by index; a track is also named by its index). An
// unknown track or the master track is an error (InvalidData) naming the option and the track.
Result<uint32_t> resolveTrackSelection(const TrackRoles& roles,
                                       const std::vector<std::string>& names,
                                       const TrackSelection& selection);
Result<uint32_t> resolveTrackSelection(const Engine& engine, const std::vector<std::string>& names,
                                       const TrackSelection& selection);
// The same for a song stream, read as far as its model (for hosts that keep no Engine of their
// own, such as a live session). A stream the loader refuses is an error (loadSong's).
Result<uint32_t> resolveTrackSelection(std::span<const uint8_t> stream,
                                       const std::vector<std::string>& names,
                                       const TrackSelection& selection);

}  // namespace corv::songtool
