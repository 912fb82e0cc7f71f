// libFuzzer target: any bytes through songtool import's reader and arrangement. A file the reader
// accepts must become either no track or a song that compiles without a single message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/songtool/diagnostics.h"
#include "tools/songtool/import_arrange.h"
#include "tools/songtool/import_midi_file.h"
#include "tools/songtool/import_song_text.h"
#include "tools/songtool/song_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv::songtool;
  const auto midi = readMidiFile(std::span<const uint8_t>(data, size), "fuzz.mid");
  if (!midi) return 0;
  // Small rows per beat and patterns keep each input fast while still reaching the capacities.
  const ArrangedImport arranged = arrangeImport(*midi, {4, 0});
  if (arranged.song.tracks.empty()) return 0;
  Diagnostics diag("fuzz.yaml");
  const auto compiled = compileSongText(importedSongText(arranged.song, "fuzz.mid"), diag);
  if (!compiled || !diag.all().empty()) std::abort();
  return 0;
}
