// The browser tests' fixture: what the studio sends its page about instruments, made by the
// studio's own units from the descriptors and a real song, so that the page is tested against
// exactly what it will get. Prints one JSON object for the song file given:
//   kinds        the kinds (kinds_json.h)
//   instruments  per track, its modules (instrument_json.h)
//   volumes      per track, its volume byte as compiled (the mixer's fader)
//   texts        per kind and parameter, the range and some raw fields as the songtool writes
//                them: [{kind, param, range, raws: [[raw, text], ...]}]
//   lanes        the engine's automation lanes: [{track, column, values: [value at each song
//                row, 0..255]}] for every control column with a key
// A song that does not compile prints its diagnostics and exits 1.
#include <iostream>
#include <vector>

#include "engine/sequencer/automation.h"
#include "engine/song/song_model.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/units.h"
#include "tools/studio/instrument_json.h"
#include "tools/studio/kinds_json.h"

namespace {

using corv::KindInfo;
using corv::ParamInfo;

nlohmann::json paramTexts(const KindInfo& k, const ParamInfo& p) {
  const int64_t span = int64_t{p.spec.max} - p.spec.min;
  nlohmann::json raws = nlohmann::json::array();
  for (const int64_t raw : {int64_t{0}, int64_t{1}, span / 3, span / 2, span - 1, span}) {
    if (raw < 0 || raw > span) continue;
    if (const auto text = corv::songtool::paramValueText(static_cast<uint32_t>(raw), p)) {
      raws.push_back({raw, *text});
    }
  }
  return {{"kind", k.name},
          {"param", p.name},
          {"range", corv::songtool::rangeText(p.spec, p.unit)},
          {"raws", raws}};
}

// What the engine's lanes hold at each row of the song (the value a Block starting there reads).
nlohmann::json laneValues(const corv::SongDescription& d) {
  using namespace corv;
  SongData data;
  std::vector<Track> tracks(MAX_TRACKS);
  buildSongModel(d, data, tracks.data());
  AutomationLanes lanes;
  buildAutomation(data, lanes);
  nlohmann::json out = nlohmann::json::array();
  for (int t = 0; t < data.song.trackCount; ++t) {
    for (int k = 0; k < tracks[t].controlColumns; ++k) {
      if (tracks[t].controlKeys[k] == NO_AUTOMATION_KEY) continue;
      nlohmann::json values = nlohmann::json::array();
      for (int o = 0; o < data.song.orderLength; ++o) {
        for (int r = 0; r < data.patternAt(o).rowCount; ++r) {
          values.push_back(laneValue(lanes, o, static_cast<float>(r), t, k));
        }
      }
      out.push_back({{"track", t}, {"column", k}, {"values", values}});
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corv;
  if (argc != 2) {
    std::cerr << "usage: studio_fixture_json SONG.yaml\n";
    return 2;
  }
  songtool::Diagnostics diag(argv[1]);
  const auto song = songtool::compileSongFile(argv[1], diag);
  if (!song) {
    diag.print(std::cerr);
    return 1;
  }
  nlohmann::json instruments = nlohmann::json::array();
  nlohmann::json volumes = nlohmann::json::array();
  for (size_t t = 0; t < song->song.tracks.size(); ++t) {
    instruments.push_back(studio::trackInstrumentJson(*song, t));
    volumes.push_back(song->song.tracks[t].volume);
  }
  nlohmann::json texts = nlohmann::json::array();
  for (const KindInfo& k : allKinds()) {
    for (const ParamInfo& p : k.params) texts.push_back(paramTexts(k, p));
  }
  std::cout << nlohmann::json{{"kinds", studio::kindsJson()},
                              {"instruments", instruments},
                              {"volumes", volumes},
                              {"texts", texts},
                              {"lanes", laneValues(song->song)}}
                   .dump()
            << "\n";
  return 0;
}
