// The browser tests' fixture: what the studio sends its page about instruments, made by the
// studio's own units from the descriptors and a real song, so that the page is tested against
// exactly what it will get. Prints {"kinds": [...], "instruments": [per track: modules]} for the
// song file given; a song that does not compile prints its diagnostics and exits 1.
#include <iostream>

#include "tools/songtool/song_compiler.h"
#include "tools/studio/instrument_json.h"
#include "tools/studio/kinds_json.h"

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
  for (size_t t = 0; t < song->song.tracks.size(); ++t) {
    instruments.push_back(studio::trackInstrumentJson(*song, t));
  }
  std::cout << nlohmann::json{{"kinds", studio::kindsJson()}, {"instruments", instruments}}.dump()
            << "\n";
  return 0;
}
