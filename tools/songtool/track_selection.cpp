/*
 * Works out which tracks a render leaves out when tracks are soloed, muted or soloed dry.
 * trackRoles gathers, for each track, the buses it reads and writes and whether it starts any
 * note, either from an Engine or from a stream loaded only as far as its model. The resolve
 * functions check names or bit masks against those roles, then pass the masks to leftOut, which
 * spreads a solo to the return tracks its sends reach and adds the mutes. Results are masks with
 * bit t standing for track t.
 */
#include "tools/songtool/track_selection.h"

#include "engine/graph/track_render.h"

namespace corv::songtool {
namespace {

// Whether track t starts a note anywhere in the order list: a note cell other than a release or a
// cut, or a step table selected (its steps play notes).
bool startsNotes(const Engine& e, int t) {
  const Track& track = e.tracks[t];
  for (int o = 0; o < e.song.song.orderLength; ++o) {
    const Pattern& p = e.song.patternAt(o);
    // Rows are capped by ROW_CELLS as well as rowCount, so only stored cells are read.
    for (int r = 0; r < p.rowCount && r < ROW_CELLS; ++r) {
      for (int c = 0; c < track.noteColumns; ++c) {
        const uint8_t note = p.notes[t][c][r];
        // Empty, release and cut cells start nothing; any other note value does, and one is
        // enough.
        if (note != NOTE_EMPTY && note != NOTE_RELEASE && note != NOTE_CUT) return true;
      }
      for (int c = 0; c < track.controlColumns; ++c) {
        const ControlCell cell = p.controls[t][c][r];
        if (cell.type == CONTROL_SELECT_TABLE && cell.value != 255) return true;
      }
    }
  }
  return false;
}

}  // namespace

TrackRoles trackRoles(const Engine& e) {
  TrackRoles roles;
  // -1 when there is no master, so no track index matches it in the checks below.
  roles.master = e.song.hasMaster() ? e.song.song.masterTrack : -1;
  for (int t = 0; t < e.song.song.trackCount; ++t) {
    // From the Instruments (not the mix's routes), so that an Engine of the model alone serves.
    roles.routes.push_back(busRoutes(e.instruments[t]));
    roles.playsNotes.push_back(startsNotes(e, t));
  }
  return roles;
}

Result<TrackRoles> trackRoles(std::span<const uint8_t> stream) {
  LoadOptions model;
  model.prepareModules = false;
  auto engine = loadSong(stream, model);
  // A stream the loader refuses yields the loader's own status.
  if (!engine) return engine.status();
  return trackRoles(**engine);
}

namespace {

// The tracks left out for masks already checked: a soloed track is heard with the return tracks
// its sends feed (and theirs, through as many returns as feed each other) unless it is dry.
uint32_t leftOut(const TrackRoles& roles, const TrackMasks& masks) {
  const int count = static_cast<int>(roles.routes.size());
  uint32_t muted = 0;
  if (masks.solo != 0) {
    uint32_t heard = masks.solo;
    // Dry tracks are heard, but their sends are not followed.
    uint32_t feeding = masks.solo & ~masks.dry;  // the heard tracks whose sends are heard too
    // Repeats until a round adds nothing, so chains of returns are followed. For example, with
    // solo 0 writing bus 0x1, track 2 reading 0x1 and writing 0x2, and track 3 reading 0x2: round
    // one adds 2, round two adds 3, and round three adds none.
    for (bool grew = true; grew;) {
      grew = false;
      uint8_t buses = 0;
      for (int t = 0; t < count; ++t) {
        if (feeding >> t & 1u) buses |= roles.routes[t].writes;
      }
      for (int t = 0; t < count; ++t) {
        // A track that plays notes is never pulled in as a return, even if it reads a sent bus.
        if ((heard >> t & 1u) || t == roles.master || roles.playsNotes[t]) continue;
        if (roles.routes[t].reads & buses) {
          heard |= 1u << t;
          feeding |= 1u << t;
          grew = true;
        }
      }
    }
    for (int t = 0; t < count; ++t) {
      if (t != roles.master && !(heard >> t & 1u)) muted |= 1u << t;
    }
  }
  // Mutes are added last, so --mute wins over a solo of the same track; with no solo, only mutes
  // are left out.
  return muted | masks.mute;
}

}  // namespace

Result<uint32_t> resolveTrackSelection(const TrackRoles& roles,
                                       const std::vector<std::string>& names,
                                       const TrackSelection& selection) {
  const int count = static_cast<int>(roles.routes.size());
  Status refused;
  // Names are checked first, and the last match wins among duplicates. A string of one to three
  // digits counts as an index only when no name matches, so a track named "2" takes precedence
  // over index 2.
  auto find = [&](const std::string& what, const char* option) -> int {
    int t = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == what) t = static_cast<int>(i);
    }
    if (t < 0 && !what.empty() && what.size() <= 3 &&
        what.find_first_not_of("0123456789") == std::string::npos) {
      t = std::stoi(what);
    }
    // An error is stored in `refused` and -1 is returned; the loops below then return that status.
    if (t < 0 || t >= count) {
      std::string known;
      for (size_t i = 0; i < names.size(); ++i) known += (i ? ", " : "") + names[i];
      refused =
          Status::invalid(std::string(option) + " " + what + ": no such track (tracks 0 to " +
                          std::to_string(count - 1) + (known.empty() ? "" : ": " + known) + ")");
      return -1;
    }
    if (t == roles.master) {
      refused = Status::invalid(std::string(option) + " " + what +
                                ": that is the master track, which every track plays through");
      return -1;
    }
    return t;
  };
  TrackMasks masks;
  for (const std::string& s : selection.solo) {
    const int t = find(s, "--solo");
    if (t < 0) return refused;
    masks.solo |= 1u << t;
  }
  for (const std::string& m : selection.mute) {
    const int t = find(m, "--mute");
    if (t < 0) return refused;
    masks.mute |= 1u << t;
  }
  // --dry applies to every soloed track at once.
  if (selection.dry) masks.dry = masks.solo;
  return leftOut(roles, masks);
}

Result<uint32_t> resolveTrackMasks(const TrackRoles& roles, const TrackMasks& masks) {
  const int count = static_cast<int>(roles.routes.size());
  const std::pair<const char*, uint32_t> switches[] = {
      {"solo", masks.solo}, {"mute", masks.mute}, {"dry", masks.dry}};
  for (const auto& [name, mask] : switches) {
    // All 32 bits are checked, so a bit past the song's tracks is reported rather than ignored.
    for (int t = 0; t < 32; ++t) {
      if (!(mask >> t & 1u)) continue;
      if (t >= count) {
        return Status::invalid(std::string(name) + " track " + std::to_string(t) +
                               ": the song has " + std::to_string(count) + " tracks (0.." +
                               std::to_string(count - 1) + ")");
      }
      if (t == roles.master) {
        return Status::invalid(std::string(name) + " track " + std::to_string(t) +
                               ": that is the master track, which every track plays through");
      }
    }
  }
  return leftOut(roles, masks);
}

Result<uint32_t> resolveTrackSelection(const Engine& engine, const std::vector<std::string>& names,
                                       const TrackSelection& selection) {
  return resolveTrackSelection(trackRoles(engine), names, selection);
}

Result<uint32_t> resolveTrackSelection(std::span<const uint8_t> stream,
                                       const std::vector<std::string>& names,
                                       const TrackSelection& selection) {
  auto roles = trackRoles(stream);
  if (!roles) return roles.status();
  return resolveTrackSelection(*roles, names, selection);
}

}  // namespace corv::songtool
