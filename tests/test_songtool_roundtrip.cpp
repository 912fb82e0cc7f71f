// dump then compile gives back the identical stream: for the example songs and for random valid
// streams that reach the corners of the format (unknown kind codes, format bytes of empty
// instruments, raw fields beyond their ranges, odd control types, raw notes, dangling links).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/modules/kinds.h"
#include "engine/song/stream_codec.h"
#include "fixtures/song_generator.h"
#include "tests/fixtures/result_value.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/song_dumper.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// Compiles the dump of `bytes`; fails the test with the diagnostics if it does not compile, or
// with any warning if `quiet` (the dump of a song that compiled without one).
std::vector<uint8_t> recompile(const std::vector<uint8_t>& bytes, bool quiet = false) {
  const std::string text = dumpSong(valueOrFail(decodeSong(bytes)));
  Diagnostics diag("dump.yaml");
  const auto song = compileSongText(text, diag);
  for (const Diagnostic& d : diag.all()) {
    if (!d.warning || quiet) ADD_FAILURE() << diag.format(d) << "\n" << text;
  }
  return song ? song->bytes : std::vector<uint8_t>{};
}

TEST(RoundTrip, ExampleSongsAndTheCarriedSong) {
  const fs::path songsDir = fs::path(CORV_SOURCE_DIR) / "songs";
  std::vector<fs::path> paths = {songsDir / "corvalune.yaml"};
  for (const auto& entry : fs::directory_iterator(songsDir / "examples")) {
    if (entry.path().extension() == ".yaml") paths.push_back(entry.path());
  }
  int songs = 0;
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    Diagnostics diag(path.string());
    const auto song = compileSongFile(path.string(), diag);
    ASSERT_TRUE(song.ok()) << song.status().toString();
    EXPECT_TRUE(diag.all().empty()) << diag.format(diag.all()[0]);
    EXPECT_EQ(recompile(song->bytes, /*quiet=*/true), song->bytes);
    ++songs;
  }
  EXPECT_GE(songs, 2);
}

TEST(RoundTrip, GeneratedStreams) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<uint8_t> bytes = encodeSong(fixture::SongGenerator(seed).song());
    const auto decoded = decodeSong(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.status().toString();
    const std::vector<uint8_t> again = recompile(bytes);
    ASSERT_EQ(again.size(), bytes.size());
    ASSERT_TRUE(again == bytes);
  }
}

}  // namespace
}  // namespace corv::songtool
