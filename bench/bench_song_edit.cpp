// The song text editor on the carried song: loading a text (compile and layout), and one edit of a
// cell, a parameter and an order position, each the new text compiled and laid out again, as the
// studio pays for every keystroke that changes the song.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "tools/songtool/diagnostics.h"
#include "tools/songtool/edit/song_edit.h"

namespace {

using namespace corv::songtool::edit;

std::string carriedSong() {
  std::ifstream in(std::string(CORV_SOURCE_DIR) + "/songs/corvalune.yaml", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const SongText& loadedSong() {
  static const SongText song = *SongText::load(carriedSong());
  return song;
}

// The compile alone, which every edit pays as well: the rest of an edit's time is the editor's.
void BM_CompileCarriedSong(benchmark::State& state) {
  const std::string text = carriedSong();
  for (auto _ : state) {
    corv::songtool::Diagnostics diag("corvalune.yaml");
    benchmark::DoNotOptimize(corv::songtool::compileSongText(text, diag));
  }
}
BENCHMARK(BM_CompileCarriedSong)->Unit(benchmark::kMillisecond);

void BM_LoadCarriedSong(benchmark::State& state) {
  const std::string text = carriedSong();
  for (auto _ : state) benchmark::DoNotOptimize(SongText::load(text));
}
BENCHMARK(BM_LoadCarriedSong)->Unit(benchmark::kMillisecond);

void BM_EditCarriedSong(benchmark::State& state, SongEdit edit) {
  const SongText& song = loadedSong();
  for (auto _ : state) {
    auto edited = song.apply(edit);
    if (!edited) state.SkipWithError(edited.status().toString().c_str());
    benchmark::DoNotOptimize(edited);
  }
}
BENCHMARK_CAPTURE(BM_EditCarriedSong, note, SongEdit{SetNote{{"kick", "build", 5, 0}, 25}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditCarriedSong, param, SongEdit{SetParam{"snare", "nhp", "cutoff", 1300}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditCarriedSong, move_position, SongEdit{MovePosition{0, 19}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
