/*
 * Builds the JSON song model the page draws: track columns and instruments, each track's patterns
 * with their cells, the order list, table names and tempo. songModel picks the form from whether
 * the compiled song has per-position pattern lists. It then hands each pattern to patternJson with
 * a stream pattern index, or -1 when the stream holds none. patternJson takes cells from the
 * compiled stream via sliceOf when the index is valid, and otherwise from the text; cellsJson
 * serializes either. patternsAt maps an order position to each track's pattern name and also
 * serves the request translation.
 */
#include "tools/studio/song_model.h"

#include <map>

#include "tools/studio/instrument_json.h"

namespace corv::studio {
namespace {

using nlohmann::ordered_json;
using songtool::CompiledSong;
using songtool::edit::PatternCells;
using songtool::edit::SongText;

// One track's slice of a pattern of the stream.
PatternCells sliceOf(const PatternDesc& p, int track, const TrackDesc& desc) {
  // Notes are stored column-major, notes[c][r], with rowCount entries per column. Controls follow
  // the order of the track's controlKeys.
  PatternCells cells;
  cells.rows = p.rowCount;
  cells.notes.resize(desc.noteColumns);
  cells.controls.resize(desc.controlKeys.size());
  for (int c = 0; c < desc.noteColumns; ++c) {
    for (int r = 0; r < p.rowCount; ++r) cells.notes[c].push_back(p.note(track, c, r));
  }
  for (size_t c = 0; c < desc.controlKeys.size(); ++c) {
    for (int r = 0; r < p.rowCount; ++r)
      cells.controls[c].push_back(p.control(track, static_cast<int>(c), r));
  }
  return cells;
}

ordered_json cellsJson(const PatternCells& cells) {
  ordered_json controls = ordered_json::array();
  for (const auto& column : cells.controls) {
    ordered_json rows = ordered_json::array();
    // Each control cell becomes a two-element array [type, value].
    for (const ControlCell& c : column) rows.push_back({c.type, c.value});
    controls.push_back(std::move(rows));
  }
  return {{"rows", cells.rows}, {"notes", cells.notes}, {"controls", std::move(controls)}};
}

// The track's cells of the named pattern: the stream's slice where a position plays it, else
// read from the text.
ordered_json patternJson(const SongText& song, int track, const std::string& name,
                         int streamPattern) {
  const CompiledSong& c = song.compiled();
  const TrackDesc& desc = c.song.tracks[track];
  // A negative or out-of-range index falls back to the text.
  if (streamPattern >= 0 && streamPattern < static_cast<int>(c.song.patterns.size())) {
    return cellsJson(sliceOf(c.song.patterns[streamPattern], track, desc));
  }
  auto cells = song.patternCells(c.trackNames[track], name);
  // When the text has no cells for this track and name, a default PatternCells is sent rather than
  // an error, so the model is still built.
  if (!cells) {
    PatternCells empty;
    return cellsJson(empty);
  }
  return cellsJson(*cells);
}

}  // namespace

std::vector<std::string> patternsAt(const CompiledSong& song, int position) {
  // Callers that index the result by track must check the position first; song_requests' patternAt
  // does.
  if (position < 0 || position >= static_cast<int>(song.song.orderList.size())) return {};
  // Per-track form: the stored list of names for that position.
  if (!song.positionPatterns.empty()) return song.positionPatterns[position];
  const size_t p = song.song.orderList[position];
  // Combined form: the order entry indexes patternNames, and every track gets that one name. An
  // index past the names gives "" for all tracks, which the model shows as null.
  const std::string name = p < song.patternNames.size() ? song.patternNames[p] : "";
  return std::vector<std::string>(song.song.tracks.size(), name);
}

ordered_json songModel(const SongText& song) {
  const CompiledSong& c = song.compiled();
  const SongDescription& s = c.song;
  const int trackCount = static_cast<int>(s.tracks.size());
  const bool perTrack = !c.positionPatterns.empty();
  const songtool::edit::SongOutline outline = song.outline();

  ordered_json tracks = ordered_json::array();
  for (int t = 0; t < trackCount; ++t) {
    const TrackDesc& desc = s.tracks[t];
    ordered_json keys = ordered_json::array();
    for (uint8_t k : desc.controlKeys) {
      // A column without an automation key is sent as null.
      if (k == NO_AUTOMATION_KEY) {
        keys.push_back(nullptr);
      } else {
        keys.push_back(k);
      }
    }
    tracks.push_back({{"name", c.trackNames[t]},
                      {"noteColumns", desc.noteColumns},
                      {"controlKeys", std::move(keys)},
                      {"volume", desc.volume},
                      {"master", t == s.masterTrack},
                      {"modules", trackInstrumentJson(c, t)}});
  }

  ordered_json patterns = ordered_json::array();
  if (perTrack) {
    for (int t = 0; t < trackCount; ++t) {
      // Where each of the track's patterns plays first.
      std::map<std::string, int> played;
      for (size_t i = 0; i < c.positionPatterns.size(); ++i) {
        const std::string& name = c.positionPatterns[i][t];
        if (!name.empty() && !played.count(name)) played[name] = s.orderList[i];
      }
      ordered_json own = ordered_json::object();
      // The outline may list fewer tracks than the song has; the remaining tracks get an empty
      // object.
      if (static_cast<size_t>(t) < outline.trackPatterns.size()) {
        for (const auto& p : outline.trackPatterns[t]) {
          const auto it = played.find(p.name);
          own[p.name] = patternJson(song, t, p.name, it == played.end() ? -1 : it->second);
        }
      }
      patterns.push_back(std::move(own));
    }
  } else {
    std::map<std::string, int> index;
    // emplace keeps the first index when a name repeats.
    for (size_t p = 0; p < c.patternNames.size(); ++p) index.emplace(c.patternNames[p], p);
    for (int t = 0; t < trackCount; ++t) {
      ordered_json slices = ordered_json::object();
      // Combined form: every outlined pattern appears under every track, as that track's slice of
      // it.
      for (const auto& p : outline.patterns) {
        const auto it = index.find(p.name);
        slices[p.name] = patternJson(song, t, p.name, it == index.end() ? -1 : it->second);
      }
      patterns.push_back(std::move(slices));
    }
  }

  ordered_json order = ordered_json::array();
  for (size_t i = 0; i < s.orderList.size(); ++i) {
    ordered_json names = ordered_json::array();
    for (const std::string& name : patternsAt(c, static_cast<int>(i))) {
      // An empty name (a silent track) becomes null.
      if (name.empty()) {
        names.push_back(nullptr);
      } else {
        names.push_back(name);
      }
    }
    const size_t p = s.orderList[i];
    // The length comes from the stream pattern at that order entry; it is 0 when the index is past
    // the patterns.
    order.push_back(
        {{"rows", p < s.patterns.size() ? s.patterns[p].rowCount : 0}, {"patterns", names}});
  }

  // The form string tells the page which of the two layouts the patterns array uses.
  return {{"form", perTrack ? "per-track" : "combined"},
          {"tracks", std::move(tracks)},
          {"patterns", std::move(patterns)},
          {"order", std::move(order)},
          {"tables", c.tableNames},
          {"ticksPerRow", s.ticksPerRow},
          {"rowsPerBeat", s.rowsPerBeat}};
}

}  // namespace corv::studio
