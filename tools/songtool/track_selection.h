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
