// songtool import: Standard MIDI Files written here with libsmf become songs that compile without
// a warning, with each note on the row and column the quantising and voice rules give, tempo
// changes as ticks-per-row controls, and a report of everything moved or left out. Bad files and
// unsafe outputs are refused with nothing written.
#include <glib.h>
#include <gtest/gtest.h>
#include <smf.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "tools/songtool/cells.h"
#include "tools/songtool/import_command.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

constexpr int kTicksPerBeat = 96;  // 24 ticks a row at 4 rows per beat

// A MIDI file built event by event and written by libsmf.
class MidiBuilder {
 public:
  explicit MidiBuilder(int ticksPerBeat = kTicksPerBeat, int format = 1)
      : ticksPerBeat_(ticksPerBeat), format_(format) {}

  MidiBuilder& event(int track, int tick, std::vector<uint8_t> bytes) {
    events_.push_back({track, tick, std::move(bytes)});
    tracks_ = std::max(tracks_, track);
    return *this;
  }
  MidiBuilder& note(int track, int channel, int key, int start, int end, int velocity = 100) {
    event(track, start, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    return event(track, end, {uint8_t(0x80 | channel), uint8_t(key), 0});
  }
  MidiBuilder& tempo(int tick, double bpm) {
    const int us = static_cast<int>(60e6 / bpm + 0.5);
    return event(1, tick, {0xFF, 0x51, 3, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
  }
  MidiBuilder& program(int track, int channel, int program) {
    return event(track, 0, {uint8_t(0xC0 | channel), uint8_t(program)});
  }

  void save(const fs::path& path) const {
    smf_t* smf = smf_new();
    ASSERT_EQ(smf_set_ppqn(smf, ticksPerBeat_), 0);
    for (int t = 0; t < tracks_; ++t) smf_add_track(smf, smf_track_new());
    ASSERT_EQ(smf_set_format(smf, format_), 0);
    // In time order, a note-off before a note-on at the same tick.
    std::vector<Event> sorted = events_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
      return std::pair(a.tick, isNoteOn(a)) < std::pair(b.tick, isNoteOn(b));
    });
    for (Event e : sorted) {
      smf_track_add_event_pulses(smf_get_track_by_number(smf, e.track),
                                 smf_event_new_from_pointer(e.bytes.data(), int(e.bytes.size())),
                                 e.tick);
    }
    ASSERT_EQ(smf_save(smf, path.c_str()), 0);
    smf_delete(smf);
  }

 private:
  struct Event {
    int track;
    int tick;
    std::vector<uint8_t> bytes;
  };
  static bool isNoteOn(const Event& e) { return (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }

  int ticksPerBeat_;
  int format_;
  int tracks_ = 1;
  std::vector<Event> events_;
};

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An import's outcome: the exit status, the report, and the song compiled again.
struct Imported {
  int status = -1;
  std::string report;
  std::optional<CompiledSong> song;
  std::vector<std::string> diagnostics;

  int track(const std::string& name) const {
    const auto& names = song->trackNames;
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << "no track " << name << "\n" << report;
    return static_cast<int>(it - names.begin());
  }
  // Every cell of the track that is not empty, by song row, as "row:column NOTE".
  std::vector<std::string> cells(const std::string& name) const {
    const int t = track(name);
    std::vector<std::string> out;
    int first = 0;
    for (uint8_t p : song->song.orderList) {
      const PatternDesc& pattern = song->song.patterns[p];
      for (int r = 0; r < pattern.rowCount; ++r) {
        for (int c = 0; c < song->song.tracks[t].noteColumns; ++c) {
          if (const uint8_t n = pattern.note(t, c, r); n != NOTE_EMPTY)
            out.push_back(std::to_string(first + r) + ":" + std::to_string(c) + " " +
                          formatNoteCell(n));
        }
      }
      first += pattern.rowCount;
    }
    return out;
  }
  // The master's ticks-per-row controls, as "row:ticks".
  std::vector<std::string> tempoControls() const {
    const int t = track("master");
    std::vector<std::string> out;
    int first = 0;
    for (uint8_t p : song->song.orderList) {
      const PatternDesc& pattern = song->song.patterns[p];
      for (int r = 0; r < pattern.rowCount; ++r) {
        for (size_t c = 0; c < song->song.tracks[t].controlKeys.size(); ++c) {
          const ControlCell cell = pattern.control(t, int(c), r);
          if (cell.type == CONTROL_SET_TICKS)
            out.push_back(std::to_string(first + r) + ":" + std::to_string(cell.value));
        }
      }
      first += pattern.rowCount;
    }
    return out;
  }
};

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("songtool_import_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Imported run(const MidiBuilder& midi, ImportOptions options = {}) {
    midi.save(dir_ / "in.mid");
    return runFile(dir_ / "in.mid", (dir_ / "out.yaml").string(), options);
  }
  Imported runFile(const fs::path& input, const std::string& output, ImportOptions options = {}) {
    Imported got;
    std::ostringstream err;
    got.status = importCommand({input.string(), output, options}, err);
    got.report = err.str();
    const fs::path written =
        output.empty() ? fs::path(input).replace_extension(".yaml") : fs::path(output);
    if (got.status == 0 && fs::exists(written)) {
      Diagnostics diag(written.string());
      if (auto song = compileSongText(readText(written), diag)) got.song = std::move(*song);
      for (const Diagnostic& d : diag.all()) got.diagnostics.push_back(diag.format(d));
    }
    return got;
  }

  fs::path dir_;
};

// The song compiled without a message; the report is shown when it did not.
#define EXPECT_CLEAN(got)                                                \
  do {                                                                   \
    ASSERT_EQ((got).status, 0) << (got).report;                          \
    ASSERT_TRUE((got).song.has_value()) << (got).report;                 \
    EXPECT_TRUE((got).diagnostics.empty()) << (got).diagnostics.front(); \
  } while (0)

TEST_F(Import, OverlappingNotesTakeColumnsAndReleaseOnTheirRows) {
  MidiBuilder midi;
  midi.note(2, 0, 60, 0, 96)     // C-4, rows 0..4
      .note(2, 0, 64, 48, 144)   // E-4 overlaps it: a second column, rows 2..6
      .note(2, 0, 67, 96, 192)   // G-4 starts as C-4 ends: its column, over the release
      .note(2, 0, 69, 200, 296)  // A-4 at row 8.33: moved to row 8, in the column free longest
      // a note-on of velocity 0 ends a note, as a note-off does
      .event(2, 384, {0x90, 72, 90})
      .event(2, 432, {0x90, 72, 0});
  const Imported got = run(midi);
  EXPECT_CLEAN(got);
  EXPECT_EQ(got.cells("ch1"),
            (std::vector<std::string>{"0:0 C-4", "2:1 E-4", "4:0 G-4", "6:1 OFF", "8:0 OFF",
                                      "8:1 A-4", "12:1 OFF", "16:0 C-5", "18:0 OFF"}));
  EXPECT_EQ(got.song->song.tracks[got.track("ch1")].noteColumns, 2);
  EXPECT_NE(got.report.find("note starts moved to the nearest row: 1 (by at most 0.33 row"),
            std::string::npos)
      << got.report;
  EXPECT_NE(got.report.find("MIDI track 2 at 1.042 s (tick 200), A-4: from row 8.33 to row 8 "
                            "(order position 0, row 8)"),
            std::string::npos)
      << got.report;
  EXPECT_NE(got.report.find("dropped: nothing"), std::string::npos) << got.report;
}

// Rows follow beats at any rows per beat; the first tempo sets ticks_per_row, each change a 7:N
// on the master's row where it falls (the nearest one), and equal tempos write nothing.
TEST_F(Import, TempoChangesBecomeTicksPerRowControls) {
  struct Case {
    int rowsPerBeat;
    int firstTicks;
    std::vector<std::string> controls;
  };
  // 120 BPM, then 100 BPM at beat 4, 100 BPM again at beat 6 and 150 BPM just after beat 8.
  const Case cases[] = {
      {2, 74, {"8:88", "16:59"}},
      {4, 37, {"16:44", "32:29"}},
      {8, 18, {"32:22", "64:15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsPerBeat);
    MidiBuilder midi;
    midi.tempo(0, 120).tempo(4 * kTicksPerBeat, 100).tempo(6 * kTicksPerBeat, 100);
    midi.tempo(8 * kTicksPerBeat + 2, 150);
    midi.note(2, 0, 60, 0, kTicksPerBeat).note(2, 0, 62, 8 * kTicksPerBeat, 9 * kTicksPerBeat);
    const Imported got = run(midi, {c.rowsPerBeat, 0});
    EXPECT_CLEAN(got);
    EXPECT_EQ(got.song->song.rowsPerBeat, c.rowsPerBeat);
    EXPECT_EQ(got.song->song.ticksPerRow, c.firstTicks);
    EXPECT_EQ(got.tempoControls(), c.controls);
    const int r = 8 * c.rowsPerBeat;
    EXPECT_EQ(got.cells("ch1"),
              (std::vector<std::string>{"0:0 C-4", std::to_string(c.rowsPerBeat) + ":0 OFF",
                                        std::to_string(r) + ":0 D-4",
                                        std::to_string(r + c.rowsPerBeat) + ":0 OFF"}));
    EXPECT_NE(got.report.find("tempo changes moved to the nearest row: 1"), std::string::npos)
        << got.report;
  }
}

// Channel 10 is one drum track: each kind of drum in its own column (kick, snare, hi-hat, tom,
// cymbal, then three of other percussion), never released, however short the MIDI note.
TEST_F(Import, DrumsOnChannelTenPlayInTheirKindsColumns) {
  MidiBuilder midi;
  const int row = kTicksPerBeat / 4;
  const int keys[] = {36, 38, 42, 45, 49, 56, 60, 61};
  for (int i = 0; i < 8; ++i) midi.note(2, 9, keys[i], i * row, i * row + 5);
  midi.note(2, 9, 36, 8 * row, 8 * row + 5).note(2, 9, 42, 8 * row, 8 * row + 5);
  midi.note(2, 9, 38, 9 * row, 9 * row + 5).note(2, 9, 39, 9 * row + 2, 9 * row + 7);
  midi.note(2, 9, 56, 10 * row, 10 * row + 5).note(2, 9, 60, 10 * row, 10 * row + 5);
  midi.note(2, 9, 36, 11 * row, 11 * row + 2).note(2, 9, 36, 11 * row + 3, 11 * row + 5);
  const Imported got = run(midi);
  EXPECT_CLEAN(got);
  EXPECT_EQ(got.cells("drums"),
            (std::vector<std::string>{"0:0 C-2", "1:1 D-2", "2:2 F#2", "3:3 A-2", "4:4 C#3",
                                      "5:5 G#3", "6:5 C-4", "7:5 C#4", "8:0 C-2", "8:2 F#2",
                                      "9:1 D-2", "10:5 G#3", "10:6 C-4", "11:0 C-2"}));
  const auto& track = got.song->song.tracks[got.track("drums")];
  EXPECT_EQ(track.noteColumns, 7);
  EXPECT_TRUE(std::any_of(track.instrument.modules.begin(), track.instrument.modules.end(),
                          [](const ModuleDesc& m) { return m.kind == 543; }))
      << "the kit picks a sound per voice";
  // The clap shares the snare's column, which already plays on that row.
  EXPECT_NE(got.report.find("more notes at once than voices: 1"), std::string::npos) << got.report;
  EXPECT_NE(got.report.find("MIDI track 2 at 1.135 s (tick 218), D#2: the snare column is busy "
                            "at row 9 (order position 0, row 9)"),
            std::string::npos)
      << got.report;
  EXPECT_NE(got.report.find("the same note twice on one row (played once): 1"), std::string::npos)
      << got.report;
}

// Patterns hold whole bars of the first time signature: four, or as many as fit 255 rows, or
// whole beats when a bar is not a whole number of rows.
TEST_F(Import, PatternsAreWholeBarsOfTheFirstTimeSignature) {
  struct Case {
    int numerator;
    int denominatorPower;
    int rowsPerBeat;
    int patternRows;
    std::string shape;
  };
  const Case cases[] = {
      {4, 2, 4, 64, "4 bars of 4/4"}, {3, 2, 4, 48, "4 bars of 3/4"},
      {6, 3, 4, 48, "4 bars of 6/8"}, {4, 2, 16, 192, "3 bars of 4/4"},
      {7, 3, 1, 4, "4 beats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    MidiBuilder midi;
    midi.event(1, 0, {0xFF, 0x58, 4, uint8_t(c.numerator), uint8_t(c.denominatorPower), 24, 8});
    midi.note(2, 0, 60, 0, 96);
    const Imported got = run(midi, {c.rowsPerBeat, 0});
    EXPECT_CLEAN(got);
    EXPECT_EQ(got.song->song.patterns[0].rowCount, c.patternRows);
    EXPECT_NE(got.report.find("patterns: " + std::to_string(c.patternRows) + " rows (" + c.shape),
              std::string::npos)
        << got.report;
  }
}

// What the grid cannot hold is dropped, counted and located; the rest imports.
TEST_F(Import, DroppedNotesAreCountedAndLocated) {
  struct Case {
    const char* name;
    std::function<void(MidiBuilder&)> notes;
    std::vector<std::string> cells;
    std::string label;
    std::string where;
  };
  const Case cases[] = {
      {"a note too short for a row",
       [](MidiBuilder& m) { m.note(2, 0, 60, 0, 11).note(2, 0, 64, 96, 192); },
       {"4:0 E-4", "8:0 OFF"},
       "too short for one row: 1 (start and end round to the same row",
       "MIDI track 2 at 0.000 s (tick 0), C-4, 11 ticks (0.46 row)"},
      {"more notes at once than voices",
       [](MidiBuilder& m) {
         for (int k = 0; k < 10; ++k) m.note(2, 0, 48 + 2 * k, 0, 96);
       },
       {"0:0 C-3", "0:1 D-3", "0:2 E-3", "0:3 F#3", "0:4 G#3", "0:5 A#3", "0:6 C-4", "0:7 D-4",
        "4:0 OFF", "4:1 OFF", "4:2 OFF", "4:3 OFF", "4:4 OFF", "4:5 OFF", "4:6 OFF", "4:7 OFF"},
       "more notes at once than voices: 2 (8 note columns a track",
       "MIDI track 2 at 0.000 s (tick 0), E-4: all 8 columns are busy at row 0"},
      {"notes outside the note range",
       [](MidiBuilder& m) {
         m.note(2, 0, 11, 0, 96).note(2, 0, 108, 0, 96).note(2, 0, 107, 0, 96);
       },
       {"0:0 B-7", "4:0 OFF"},
       "outside the note range C-0..B-7: 2",
       "MIDI track 2 at 0.000 s (tick 0), MIDI key 108"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiBuilder midi;
    c.notes(midi);
    const Imported got = run(midi);
    EXPECT_CLEAN(got);
    EXPECT_EQ(got.cells("ch1"), c.cells);
    EXPECT_NE(got.report.find(c.label), std::string::npos) << got.report;
    EXPECT_NE(got.report.find(c.where), std::string::npos) << got.report;
  }
}

// Past a capacity the song still imports what fits, and says what it left out and why.
TEST_F(Import, CapacitiesCutTheSongAndSaySo) {
  struct Case {
    const char* name;
    std::function<void(MidiBuilder&)> notes;
    int patternRows;
    size_t tracks;     // with the master
    size_t positions;  // order positions
    std::string label;
  };
  const Case cases[] = {
      {"more parts than tracks",
       [](MidiBuilder& m) {
         for (int t = 0; t < 33; ++t) m.note(2 + t, t % 9, 60, 0, 96);
       },
       0, 32, 1, "beyond the track capacity: 2 (31 tracks and the master)"},
      {"more distinct patterns than the stream holds",
       [](MidiBuilder& m) {
         for (int p = 0; p < 70; ++p) m.note(2, 0, 30 + p, p * 96, p * 96 + 48);
       },
       4, 2, 64, "past the song's capacity: 6 (cut at order position 64: at most 64 distinct"},
      {"more order positions than the order list holds",
       [](MidiBuilder& m) {
         for (int p = 0; p < 120; ++p) m.note(2, 0, 60, p * 96, p * 96 + 48);
       },
       4, 2, 99, "past the song's capacity: 21 (cut at order position 99: at most 99 order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiBuilder midi;
    c.notes(midi);
    const Imported got = run(midi, {4, c.patternRows});
    EXPECT_CLEAN(got);
    EXPECT_EQ(got.song->song.tracks.size(), c.tracks);
    EXPECT_EQ(got.song->song.orderList.size(), c.positions);
    EXPECT_NE(got.report.find(c.label), std::string::npos) << got.report;
  }
}

// A format 0 file splits by channel; each General MIDI family picks its template, and every
// template compiles without a warning (the import itself refuses to write one that does not).
TEST_F(Import, ProgramsPickTemplatesAndEveryTemplateCompiles) {
  MidiBuilder midi(kTicksPerBeat, 0);
  const int programs[] = {0, 8, 16, 24, 32, 40, 56, 88, 104};
  for (int ch = 0; ch < 9; ++ch) {
    midi.program(1, ch, programs[ch]).note(1, ch, 60, ch * 24, ch * 24 + 96);
  }
  midi.note(1, 9, 36, 0, 10);
  const Imported got = run(midi);
  EXPECT_CLEAN(got);
  EXPECT_EQ(got.song->trackNames,
            (std::vector<std::string>{"piano", "mallets", "organ", "guitar", "bass", "strings",
                                      "brass", "synth_pad", "ethnic", "drums", "master"}));
  for (const char* origin :
       {"channel 1, program 1 (piano): keys", "channel 2, program 9 (mallets): pluck",
        "channel 3, program 17 (organ): lead", "channel 5, program 33 (bass): bass",
        "channel 6, program 41 (strings): pad", "channel 10 (drums): drums"}) {
    EXPECT_NE(got.report.find(origin), std::string::npos) << origin << "\n" << got.report;
  }
}

TEST_F(Import, BadFilesAreRefusedAndNothingIsWritten) {
  MidiBuilder good;
  good.note(2, 0, 60, 0, 96).note(2, 0, 62, 96, 192);
  good.save(dir_ / "good.mid");
  const std::string bytes = readText(dir_ / "good.mid");
  std::string format2 = bytes;
  format2[9] = 2;
  std::string smpte = bytes;
  smpte[12] = char(0xE7);  // -25 frames per second
  // A data byte where the track's first event needs a status byte.
  std::string noStatus = bytes.substr(0, 10) + std::string("\0\x01", 2) + bytes.substr(12, 2) +
                         std::string("MTrk\0\0\0\x04\x00\x40\x40\x00", 12);
  MidiBuilder outOfRange;
  outOfRange.note(2, 0, 5, 0, 96);
  outOfRange.save(dir_ / "low.mid");
  const std::string noNote = readText(dir_ / "low.mid");
  // A note-off without its velocity byte at the end of the track.
  std::string cutEvent = bytes.substr(0, 10) + std::string("\0\x01", 2) + bytes.substr(12, 2) +
                         std::string("MTrk\0\0\0\x07\x00\x90\x3c\x64\x60\x80\x3c", 15);
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"not MIDI", "song:\n  bpm: 120\n",
       "bad.mid:1:1: not a Standard MIDI File (it does not start with \"MThd\")"},
      {"empty", "", "not a Standard MIDI File"},
      {"cut inside its header", bytes.substr(0, 10), "truncated: the file ends inside its MThd"},
      {"cut inside a track", bytes.substr(0, bytes.size() - 5),
       "bad.mid: truncated: track 2 declares"},
      {"a track missing", bytes.substr(0, 14 + 8 + 4), "truncated: the header declares 2 tracks"},
      {"format 2", format2, "format 2 (independent sequences) is not supported"},
      {"SMPTE timing", smpte, "timed in SMPTE frames"},
      {"no note the song can hold", noNote,
       "outside the note range C-0..B-7: 1 (MIDI keys 12..107)\n    MIDI track 2 at 0.000 s (tick "
       "0), MIDI key 5\nbad.mid: no note can be imported; nothing written"},
      {"an event without a status", noStatus,
       "bad.mid: track 1: a data byte where the track's first event needs a status byte at byte "
       "offset 23"},
      {"an event cut short by its track's end", cutEvent,
       "bad.mid: track 1: an event runs past the end of its track at byte offset 27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(dir_ / "bad.mid", std::ios::binary);
      out << c.bytes;
    }
    std::ostringstream err;
    const std::string input = (dir_ / "bad.mid").string();
    EXPECT_EQ(importCommand({input, "", {}}, err), 1);
    // The messages name the file as given.
    std::string report = err.str();
    for (size_t at; (at = report.find(dir_.string() + "/")) != std::string::npos;)
      report.erase(at, dir_.string().size() + 1);
    EXPECT_NE(report.find(c.message), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(dir_ / "bad.yaml"));
  }
}

// A track that ends without its End Of Track event is read to its chunk's end.
TEST_F(Import, ATrackWithoutEndOfTrackIsReadToItsEnd) {
  const std::string track("\x00\x90\x3c\x64\x60\x80\x3c\x00", 8);
  std::ofstream(dir_ / "open.mid", std::ios::binary)
      << std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x08", 22) << track;
  const Imported got = runFile(dir_ / "open.mid", (dir_ / "out.yaml").string());
  EXPECT_CLEAN(got);
  EXPECT_EQ(got.cells("ch1"), (std::vector<std::string>{"0:0 C-4", "4:0 OFF"}));
}

// The default output is the MIDI file's name with .yaml, never over an existing file; -o names
// any output but the input itself.
TEST_F(Import, OutputsNeverReplaceTheInputOrAFileNotNamed) {
  MidiBuilder midi;
  midi.note(2, 0, 60, 0, 96);
  midi.save(dir_ / "tune.mid");
  const fs::path input = dir_ / "tune.mid";
  const std::string original = readText(input);

  Imported first = runFile(input, "");
  EXPECT_CLEAN(first);
  ASSERT_TRUE(fs::exists(dir_ / "tune.yaml"));

  std::ofstream(dir_ / "tune.yaml") << "mine\n";
  std::ostringstream err;
  EXPECT_EQ(importCommand({input.string(), "", {}}, err), 1);
  EXPECT_NE(err.str().find("tune.yaml exists; give -o "), std::string::npos) << err.str();
  EXPECT_EQ(readText(dir_ / "tune.yaml"), "mine\n");

  err.str("");
  EXPECT_EQ(importCommand({input.string(), input.string(), {}}, err), 1);
  EXPECT_NE(err.str().find("is the MIDI file being imported"), std::string::npos) << err.str();
  EXPECT_EQ(readText(input), original);

  const Imported named = runFile(input, (dir_ / "tune.yaml").string());
  EXPECT_CLEAN(named);
  EXPECT_EQ(named.cells("ch1"), (std::vector<std::string>{"0:0 C-4", "4:0 OFF"}));
}

}  // namespace
}  // namespace corv::songtool
