// dump then compile gives back the identical stream: for the example songs and for random valid
// streams that reach the corners of the format (unknown kind codes, format bytes of empty
// instruments, raw fields beyond their ranges, odd control types, raw notes, dangling links).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/graph/kinds.h"
#include "engine/song/stream_codec.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/song_dumper.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// Compiles the dump of `bytes`; fails the test with the diagnostics if it does not compile.
std::vector<uint8_t> recompile(const std::vector<uint8_t>& bytes) {
  const std::string text = dumpSong(decodeSong(bytes));
  Diagnostics diag("dump.yaml");
  const auto song = compileSongText(text, diag);
  for (const Diagnostic& d : diag.all()) {
    if (!d.warning) ADD_FAILURE() << diag.format(d) << "\n" << text;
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
    ASSERT_TRUE(song.has_value());
    EXPECT_TRUE(diag.all().empty()) << diag.format(diag.all()[0]);
    EXPECT_EQ(recompile(song->bytes), song->bytes);
    ++songs;
  }
  EXPECT_GE(songs, 2);
}

// A random song the decoder accepts.
class SongGenerator {
 public:
  explicit SongGenerator(uint32_t seed) : rng_(seed) {}

  SongDescription song() {
    SongDescription s;
    s.ticksPerRow = static_cast<uint8_t>(range(1, 255));
    s.rowsPerBeat = static_cast<uint8_t>(range(1, 255));
    const int trackCount = chance(0.05) ? 32 : range(1, 5);
    const int patternCount = range(1, chance(0.1) ? 64 : 4);
    const int orderLength = range(1, chance(0.1) ? 99 : 6);
    for (int o = 0; o < orderLength; ++o)
      s.orderList.push_back(static_cast<uint8_t>(range(0, patternCount - 1)));
    s.masterTrack = static_cast<uint8_t>(range(0, trackCount - 1));
    for (int t = 0; t < trackCount; ++t) s.tracks.push_back(track());
    for (int p = 0; p < s.patternCount(); ++p) s.patterns.push_back(pattern(s));
    const int tables = chance(0.1) ? 32 : range(0, 3);
    for (int i = 0; i < tables; ++i) s.tables.push_back(table());
    return s;
  }

 private:
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  uint32_t bits(int bytes) {
    const uint32_t v = static_cast<uint32_t>(rng_());
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
  }

  uint32_t kindCode() {
    if (chance(0.15)) return static_cast<uint32_t>(range(FIRST_KIND_CODE, LAST_KIND_CODE));
    const auto kinds = allKinds();
    return kinds[range(0, static_cast<int>(kinds.size()) - 1)].code;
  }

  ModuleDesc module(int moduleCount) {
    ModuleDesc m;
    m.kind = kindCode();
    const ParamSpec* rows = paramSpecs(m.kind);
    for (int k = 0; k < paramCount(m.kind); ++k) {
      ParamDesc p;
      const int64_t span = int64_t{rows[k].max} - rows[k].min;
      // Mostly values inside the range, sometimes anything the field holds.
      p.raw = chance(0.8)
                  ? static_cast<uint32_t>(std::uniform_int_distribution<int64_t>(0, span)(rng_))
                  : bits(rawFieldBytes(rows[k]));
      if ((rows[k].automatable & 0xFF) != 0) {
        if (chance(0.5)) {
          p.key = -1;
        } else {
          p.key = range(-128, 127);
          p.low = static_cast<uint16_t>(
              chance(0.5) ? range(0, static_cast<int>(std::min<int64_t>(span, 65535)))
                          : range(0, 65535));
          p.high = static_cast<uint16_t>(range(0, 65535));
        }
      }
      m.params.push_back(p);
    }
    for (uint8_t& link : m.links) {
      if (chance(0.3))
        link = static_cast<uint8_t>(chance(0.9) ? range(1, std::max(1, moduleCount - 1))
                                                : range(0, 255));
    }
    return m;
  }

  TrackDesc track() {
    TrackDesc t;
    t.noteColumns = static_cast<uint8_t>(range(0, 8));
    const int controls = range(0, 8);
    for (int k = 0; k < controls; ++k)
      t.controlKeys.push_back(static_cast<uint8_t>(chance(0.3) ? 255 : range(0, 255)));
    t.volume = static_cast<uint8_t>(range(0, 255));
    const int modules = chance(0.2) ? 0 : range(1, 8);
    // The format byte is checked only once a module record is read.
    t.instrument.format = modules == 0 && chance(0.5) ? static_cast<uint8_t>(range(0, 255)) : 2;
    for (int i = 0; i < modules; ++i) t.instrument.modules.push_back(module(modules));
    return t;
  }

  PatternDesc pattern(const SongDescription& s) {
    PatternDesc p;
    p.rowCount = static_cast<uint8_t>(chance(0.1) ? 0 : range(1, chance(0.05) ? 255 : 24));
    for (size_t t = 0; t < s.tracks.size(); ++t) {
      for (int r = 0; r < p.rowCount; ++r) {
        for (int c = 0; c < s.tracks[t].noteColumns; ++c) {
          if (chance(0.3))
            p.setNote(static_cast<int>(t), c, r, static_cast<uint8_t>(range(0, 255)));
        }
        for (size_t c = 0; c < s.tracks[t].controlKeys.size(); ++c) {
          if (!chance(0.3)) continue;
          ControlCell cell{static_cast<uint8_t>(chance(0.5) ? range(0, 12) : range(0, 255)),
                           static_cast<uint8_t>(range(0, 255))};
          if (cell.type == CONTROL_SET_TICKS && cell.value == 0)
            cell.value = 1;  // the decoder rejects 7:0
          p.setControl(static_cast<int>(t), static_cast<int>(c), r, cell);
        }
      }
    }
    return p;
  }

  ArpTableDesc table() {
    ArpTableDesc a;
    a.stepCount = static_cast<uint8_t>(chance(0.05) ? 255 : range(0, 12));
    a.voiceRows = static_cast<uint8_t>(range(0, 8));
    a.stepsPerBeat = static_cast<uint8_t>(range(0, 255));
    if (a.voiceRows == 0) return a;
    for (int l = 0; l < a.voiceRows; ++l) {
      std::vector<ArpStep> steps;
      for (int m = 0; m < a.stepCount; ++m) {
        ArpStep st;
        if (chance(0.6)) {
          st.heldIndex = static_cast<int8_t>(range(0, 11));
          st.semitone = static_cast<int8_t>(chance(0.2) ? (chance(0.5) ? STEP_REST : STEP_RELEASE)
                                                        : range(-128, 127));
          st.octave = static_cast<int8_t>(chance(0.5) ? 0 : range(-128, 127));
        }
        steps.push_back(st);
      }
      a.rows.push_back(std::move(steps));
    }
    return a;
  }

  std::mt19937 rng_;
};

TEST(RoundTrip, GeneratedStreams) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<uint8_t> bytes = encodeSong(SongGenerator(seed).song());
    ASSERT_NO_THROW((void)decodeSong(bytes));
    const std::vector<uint8_t> again = recompile(bytes);
    ASSERT_EQ(again.size(), bytes.size());
    ASSERT_TRUE(again == bytes);
  }
}

}  // namespace
}  // namespace corv::songtool
