// songtool render and info: the same bytes for every worker count, the output formats, streams the
// loader rejects, and the song length as the sequencer walks the order list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/base/constants.h"
#include "engine/modules/kinds.h"
#include "engine/modules/routing.h"
#include "engine/song/stream_codec.h"
#include "engine/stream_render.h"
#include "tests/fixtures/result_value.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/song_info.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// Song files are read from the source tree through CORV_SOURCE_DIR, so the tests run against the
// checked-in minimal example and the small fixture, whatever the working directory.
const std::string kMinimal = std::string(CORV_SOURCE_DIR) + "/songs/examples/minimal.yaml";
const std::string kSmall = std::string(CORV_SOURCE_DIR) + "/tests/fixtures/songtool/small.yaml";

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty vector, which the
// size assertions that follow then catch.
std::vector<uint8_t> readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Throws instead of asserting so that it can be used as an expression; gtest reports an exception
// thrown inside a test as a failure of that test. The diagnostics are dropped, since a file that
// compiles is all these tests need.
std::vector<uint8_t> compiled(const std::string& path) {
  Diagnostics diag(path);
  auto song = compileSongFile(path, diag);
  if (!song) throw std::runtime_error("does not compile: " + path);
  return song->bytes;
}

// Each test process gets its own temporary directory, named after its pid, so parallel runs do not
// share files; TearDown removes it with everything the render left behind.
class RenderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("songtool_render_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The same stream is rendered with one worker and with nine. memcmp compares bit patterns, so even
// a sign-of-zero or rounding difference between schedules fails the test.
TEST(Render, OneWorkerAndNineGiveTheSameBlocks) {
  const std::vector<uint8_t> stream = compiled(kMinimal);
  const std::vector<float> one = valueOrFail(renderMixBlocks(stream, 400, 1));
  const std::vector<float> nine = valueOrFail(renderMixBlocks(stream, 400, 9));
  // One float per sample: 400 Blocks give 400 × BLOCK_SAMPLES floats.
  ASSERT_EQ(one.size(), 400u * BLOCK_SAMPLES);
  EXPECT_EQ(std::memcmp(one.data(), nine.data(), one.size() * sizeof(float)), 0);
  // The song is audible: a test of silence against silence would prove nothing.
  EXPECT_TRUE(std::any_of(one.begin(), one.end(), [](float x) { return x != 0.0f; }));
}

// Both formats come from one request, with only the format switched. The same err stream collects
// the messages of both calls.
TEST_F(RenderFiles, F32AndWavOutputsHoldTheSameBlocks) {
  const fs::path f32 = dir_ / "out.f32";
  const fs::path wav = dir_ / "out.wav";
  std::ostringstream err;
  RenderRequest request;
  request.blocks = 120;
  request.length = RenderLength::Blocks;
  request.workers = 2;
  request.format = RenderFormat::F32;
  ASSERT_EQ(renderCommand(kMinimal, request, f32.string(), std::cout, err), 0) << err.str();
  request.format = RenderFormat::Wav;
  ASSERT_EQ(renderCommand(kMinimal, request, wav.string(), std::cout, err), 0) << err.str();

  const std::vector<uint8_t> raw = readBytes(f32);
  // The f32 output is the rendered floats as stored, four bytes each.
  ASSERT_EQ(raw.size(), 120u * BLOCK_SAMPLES * 4);
  std::vector<float> samples(raw.size() / 4);
  std::memcpy(samples.data(), raw.data(), raw.size());

  const std::vector<uint8_t> file = readBytes(wav);
  // The WAV is a 44-byte header and then four bytes per frame. Because the int16 data must be half
  // the float count (two bytes each), that means two samples per frame.
  ASSERT_EQ(file.size(), 44u + 120u * BLOCK_FRAMES * 4);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  // The WAV body must equal storedPcm of the f32 samples byte for byte, so it holds the same
  // Blocks converted, not a second render.
  const std::vector<int16_t> pcm = storedPcm(samples);
  ASSERT_EQ(pcm.size() * 2, file.size() - 44);
  EXPECT_EQ(std::memcmp(file.data() + 44, pcm.data(), file.size() - 44), 0);
}

// An explicit option overrides the name. Without one, the extension decides, case-insensitively,
// and .raw counts as F32. A name with no extension of its own ("-", "wav", a file inside a
// directory called dir.wav) or an unknown extension gives nullopt.
TEST(RenderFormat, TheOptionWinsElseTheNameSays) {
  struct Case {
    const char* output;
    const char* option;
    std::optional<RenderFormat> format;
  };
  const Case cases[] = {
      {"x.wav", "", RenderFormat::Wav},
      {"dir.v1/X.WAV", "", RenderFormat::Wav},
      {"x.f32", "", RenderFormat::F32},
      {"x.raw", "", RenderFormat::F32},
      {"x.wav", "f32", RenderFormat::F32},
      {"x.ogg", "wav", RenderFormat::Wav},
      {"x.ogg", "", std::nullopt},
      {"-", "", std::nullopt},
      {"dir.wav/x", "", std::nullopt},
      {"wav", "", std::nullopt},
      {"/dev/stdout", "wav", RenderFormat::Wav},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderFormatFor(c.output, c.option), c.format) << c.output << " " << c.option;
  }
}

TEST_F(RenderFiles, AStreamTheLoaderRejectsIsOneLineAndNoFile) {
  std::vector<uint8_t> stream = compiled(kSmall);
  // Dropping one byte leaves a stream that decodes up to its last step and then runs out.
  stream.pop_back();  // the last step of the last table is cut short
  const fs::path in = dir_ / "short.bin";
  const fs::path out = dir_ / "out.f32";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), stream.size());
  std::ostringstream err;
  RenderRequest request;
  request.blocks = 10;
  request.length = RenderLength::Blocks;
  // Status 1, exactly one line on err, and no output file: a rejected stream is refused before the
  // output is created.
  EXPECT_EQ(renderCommand(in.string(), request, out.string(), std::cout, err), 1);
  const std::string message = err.str();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_NE(message.find("the loader rejects the stream: stream ends inside"), std::string::npos)
      << message;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(RenderFiles, ABadInstrumentFormatExitsWithStatusMinusOne) {
  SongDescription song = valueOrFail(decodeSong(compiled(kSmall)));
  // Track 1's instrument gets format byte 3; the stream is re-encoded so that only that byte
  // differs from the compiled song.
  song.tracks[1].instrument.format = 3;
  const std::vector<uint8_t> stream = encodeSong(song);
  const fs::path in = dir_ / "format3.bin";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), stream.size());
  RenderRequest request;
  request.blocks = 10;
  request.length = RenderLength::Blocks;
  request.pngFile = (dir_ / "out.png").string();
  request.stemsDir = (dir_ / "stems").string();
  // EXPECT_EXIT runs the call in a child process. Exit status -1 is seen by the parent as 255, its
  // low eight bits.
  EXPECT_EXIT(
      {
        std::ostringstream err;
        renderCommand(in.string(), request, (dir_ / "out.f32").string(), std::cout, err);
      },
      ::testing::ExitedWithCode(255), "");
  // The outputs opened before the load are gone: the input is all that is left.
  size_t entries = 0;
  // Counts what is left in the temporary directory: only format3.bin should remain, not out.f32,
  // out.png or the stems directory.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A data fault met while rendering ends songtool render as it ends the programs: status -20.
TEST_F(RenderFiles, AMathOperationOutOfRangeExitsWithStatusMinus20) {
  SongDescription song = valueOrFail(decodeSong(compiled(kSmall)));
  ModuleDesc math;
  math.kind = KIND_MATH;
  // The params vector is sized to the kind's parameter count, and the first one is set to raw 3,
  // the operation the test name calls out of range.
  math.params.resize(paramCount(KIND_MATH));
  math.params[0].raw = 3;
  auto& modules = song.tracks[0].instrument.modules;
  modules.push_back(math);
  // Module 0's first link is pointed at the appended module, whose index is now the last one, so
  // module 0 takes its input from it.
  modules[0].links[0] = static_cast<uint8_t>(modules.size() - 1);
  const std::vector<uint8_t> stream = encodeSong(song);
  const fs::path in = dir_ / "math3.bin";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), stream.size());
  RenderRequest request;
  request.blocks = 10;
  request.length = RenderLength::Blocks;
  // Exit status -20 arrives as 256 - 20 = 236.
  EXPECT_EXIT(
      {
        std::ostringstream err;
        renderCommand(in.string(), request, (dir_ / "out.f32").string(), std::cout, err);
      },
      ::testing::ExitedWithCode(256 - 20), "");
}

// ---- info ----

SongDescription songWithRows(std::vector<uint8_t> rowCounts, std::vector<uint8_t> order,
                             uint8_t ticks) {
  // Every track gets control keys, one for track 0 and two for track 1, so that setControl has
  // columns to write into. Each row count becomes one pattern, and the order list indexes those
  // patterns.
  SongDescription s;
  s.ticksPerRow = ticks;
  s.rowsPerBeat = 4;
  s.orderList = std::move(order);
  s.tracks.resize(2);
  s.tracks[0].controlKeys = {255};
  s.tracks[1].controlKeys = {255, 255};
  for (uint8_t rows : rowCounts) {
    PatternDesc p;
    p.rowCount = rows;
    s.patterns.push_back(p);
  }
  return s;
}

TEST(SongLength, TicksPerRowChangesTakeEffectOnTheirRowAndCarryOver) {
  SongDescription s = songWithRows({4}, {0, 0}, 10);
  // Row 2 of track 0's column 0 sets the ticks per row to 5. The first pass is 10 + 10 + 5 + 5 =
  // 30 Blocks; the second pass starts at 5 and adds 4 × 5 = 20, for 50 in all.
  s.patterns[0].setControl(0, 0, 2, ControlCell{7, 5});
  // Pass: rows 0-1 at 10, rows 2-3 at 5; the second time through, every row is at 5.
  SongLength len = measureOrderList(s);
  EXPECT_EQ(len.rows, 8);
  EXPECT_EQ(len.blocks, 10 + 10 + 5 + 5 + 4 * 5);
  EXPECT_EQ(len.endTicksPerRow, 5);

  // Two tracks on one row: the higher track index is applied last and wins.
  s.patterns[0].setControl(1, 1, 2, ControlCell{7, 3});
  // Track 1 writes 3 on the same row, so the first pass is 10 + 10 + 3 + 3 = 26 Blocks and the
  // second 12, for 38.
  len = measureOrderList(s);
  EXPECT_EQ(len.blocks, 10 + 10 + 3 + 3 + 4 * 3);

  // A pattern of 0 rows still takes one row's worth of ticks.
  len = measureOrderList(songWithRows({0, 2}, {0, 1}, 10));
  EXPECT_EQ(len.rows, 3);
  EXPECT_EQ(len.blocks, 30);
}

TEST(SongInfo, ComparesTheOrderListWithTheRenderedLength) {
  // 245 rows of 216 ticks are exactly 52,920 Blocks.
  std::string info = songInfo(songWithRows({245}, {0}, 216), {}, 0, true);
  EXPECT_NE(
      info.find("order list plays 180.0 s; programs render 180.0 s: the song ends exactly where "
                "the order list does"),
      std::string::npos)
      << info;
  // 235 × 216 = 50,760 Blocks, 2,160 fewer than the 52,920 that the 180 s take at 294 Blocks per
  // second. 2,160 / 294 ≈ 7.3 s, so the order list wraps that much into its start.
  info = songInfo(songWithRows({235}, {0}, 216), {}, 0, true);  // 10 rows (7.3 s) short
  EXPECT_NE(
      info.find("order list plays 172.7 s; programs render 180.0 s: wraps 7.3 s into the start"),
      std::string::npos)
      << info;
  // 500 rows × 216 = 108,000 Blocks ≈ 367.3 s. The 52,920 Blocks of the programs end after 52,920
  // / 216 = 245 rows, which is still inside the first 250-row pattern, at order position 0, row
  // 245.
  info = songInfo(songWithRows({250, 250}, {0, 1}, 216), {}, 0, true);
  EXPECT_NE(
      info.find("order list plays 367.3 s; programs render 180.0 s: stops 187.3 s before the end "
                "of the order list (near order position 0, row 245)"),
      std::string::npos)
      << info;
}

// What each order position plays: every track's pattern in the per-track form, the pattern names
// in the combined form; the programs' 180 s are named only for the song they carry.
TEST(SongInfo, TellsWhatEachPositionPlaysAndComparesOnlyTheCarriedSongWithTheProgramsLength) {
  struct Case {
    std::string song;
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  };
  const std::string songs = std::string(CORV_SOURCE_DIR) + "/songs/";
  // Each case lists substrings that must appear and substrings that must not. The 180 s comparison
  // is checked only for corvalune.yaml, and the "one pass and a tail" length only for the
  // examples.
  const Case cases[] = {
      {songs + "examples/tutorial.yaml",
       {"order positions (each track's pattern; silent tracks left out):\n",
        "   3 @3      16 rows  kick beat, chords c\n",
        "   8 @4      16 rows  kick beat, bass d, chords dm\n",
        "  15 @15     16 rows  kick fill, bass c, chords c\n",
        "songtool render and play: one pass and a 2.0 s tail (32.5 s)\n"},
       {"programs render"}},
      {kMinimal, {"order: intro, theme, theme\n", "one pass and a 2.0 s tail"}, {"180.0 s"}},
      {songs + "corvalune.yaml",
       {"  19 @19     64 rows ", "programs render 180.0 s: stops 6.3 s before the end"},
       {"one pass and a"}},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    ASSERT_EQ(infoCommand(c.song, out, err), 0) << err.str();
    for (const std::string& h : c.has) EXPECT_NE(out.str().find(h), std::string::npos) << h;
    for (const std::string& h : c.hasNot) EXPECT_EQ(out.str().find(h), std::string::npos) << h;
  }
}

TEST(SongInfo, ASongSourceShowsItsNamesKindsAndLanes) {
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(infoCommand(kSmall, out, err), 0) << err.str();
  const std::string info = out.str();
  // Each expected line checks one section of the small fixture's info: the track table, the kind
  // counts, the pattern use, the control lanes and the length per pass.
  for (const char* expected : {
           "tracks: 2\n",
           "   0 lead             2 note, 1 control columns, volume 200,   4 modules",
           "   1 mix              1 note, 0 control columns, volume 255,   3 modules  (master)",
           "  Filter           516  x1",
           "  BusInput         532  x2",
           "   0 a                  8 rows, played 1 time",
           "   0 up               1 voice rows x 3 steps, 4 steps per beat",
           "  track 0 lead:\n    column 0: key 3 -> Filter.cutoff (module 3)",
           "length: 12 rows, 48 Blocks per pass of the order list (0.2 s)",
       }) {
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  }
}

}  // namespace
}  // namespace corv::songtool
