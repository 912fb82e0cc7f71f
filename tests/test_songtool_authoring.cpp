// Writing songs faster: each shorthand compiles to the bytes of its long form, the per-track form
// combines into the stream's patterns (and the dump prints it back where it is exact), and the
// warnings point at legal but silent mistakes without changing a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/song/stream_codec.h"
#include "fixtures/song_generator.h"
#include "tools/songtool/input_kind.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/song_dumper.h"
#include "tools/songtool/song_info.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// A lead with a filter under automation key 3, and a master with a reverb.
const std::string kBase = R"(song:
  ticks_per_row: 35
  rows_per_beat: 4
  master: mix
  order: [a, b, a]
tracks:
  - name: lead
    note_columns: 1
    controls: [3]
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: filt, right: filt}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, params: {shape: 2}, inputs: {frequency: pitch}}
        - name: filt
          kind: Filter
          params: {type: 0, cutoff: 2000 Hz}
          inputs: {input: osc}
          automation:
            cutoff: {key: 3, low: 200 Hz, high: 4000 Hz}
  - name: mix
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: verb, right: verb}}
        - {name: l, kind: BusInput, params: {source: 8}}
        - {name: verb, kind: Reverb, params: {wet: 0.5, comb_feedback: 0.84126984}, inputs: {input: l}}
patterns:
  a:
    rows: 8
    tracks:
      lead: |
        C-4 2:0
        ... .
        ... .
        C#3 .
        A#2 .
        F-3 .
        ... 2:255
      mix: &chord |
        C-3
  b:
    rows: 4
    tracks:
      lead: |
        E-4 .
      mix: |
        C-3
)";

struct Compiled {
  std::vector<uint8_t> bytes;
  std::vector<std::string> messages;  // every diagnostic, formatted
  bool ok = false;
};

Compiled compile(const std::string& text, bool werror = false) {
  Diagnostics diag("s.yaml");
  if (werror) diag.treatWarningsAsErrors();
  const auto song = compileSongText(text, diag);
  Compiled c;
  c.ok = song.has_value();
  if (song) c.bytes = song->bytes;
  for (const Diagnostic& d : diag.all()) c.messages.push_back(diag.format(d));
  return c;
}

// The first diagnostic, for failure messages ("" when there is none).
std::string first(const std::vector<std::string>& messages) {
  return messages.empty() ? std::string() : messages.front();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Shorthands, CompileToTheBytesOfTheLongForm) {
  const Compiled base = compile(kBase);
  ASSERT_TRUE(base.ok && base.messages.empty()) << first(base.messages);
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"lower-case note", "C-4 2:0", "c-4 2:0"},
      {"note without a dash", "C-4 2:0", "C4 2:0"},
      {"flat for a sharp", "C#3 .", "Db3 ."},
      {"lower-case flat", "A#2 .", "bb2 ."},
      {"lower-case sharp", "F-3 .", "f-3 ."},
      {"sharp across the octave", "C-4 2:0", "B#3 2:0"},
      {"flat across the octave", "E-4 .", "Fb4 ."},
      {"fraction of the step", "comb_feedback: 0.84126984", "comb_feedback: 53/63"},
      {"fraction with a unit", "cutoff: 2000 Hz}", "cutoff: 4000/2 Hz}"},
      {"exact bpm", "ticks_per_row: 35", "bpm: 126"},
      {"exact bpm with decimals", "ticks_per_row: 35", "bpm: 126.00"},
      {"empty-row run", "C-4 2:0\n        ... .\n        ... .\n", "C-4 2:0\n        2\n"},
      {"run at the end", "        ... 2:255\n", "        ... 2:255\n        1\n"},
      {"runs as list items", "      lead: |\n        E-4 .\n", "      lead: [\"E-4 .\", 3]\n"},
      {"alias of an anchored grid", "      mix: |\n        C-3\n", "      mix: *chord\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled got = compile(replaced(kBase, c.from, c.to));
    ASSERT_TRUE(got.ok) << first(got.messages);
    EXPECT_TRUE(got.messages.empty()) << first(got.messages);
    EXPECT_EQ(got.bytes, base.bytes);
  }
}

TEST(Shorthands, MistakesAreLocated) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"sharp beyond B-7", "C-4 2:0", "B#7 2:0",
       "s.yaml:33:9: bad note cell 'B#7' (expected a note C-0..B-7 such as C-4, F#3, Db3 or f3, "
       "'...', OFF, CUT or #N)"},
      {"flat below C-0", "C-4 2:0", "Cb0 2:0", "s.yaml:33:9: bad note cell 'Cb0'"},
      {"accidental that is no accidental", "C-4 2:0", "Cx4 2:0",
       "s.yaml:33:9: bad note cell 'Cx4'"},
      {"fraction over zero", "comb_feedback: 0.84126984", "comb_feedback: 53/0",
       "s.yaml:27:72: Reverb.comb_feedback: '53/0' is not a number (a fraction is N/D with a whole "
       "D > 0)"},
      {"fraction off the grid", "comb_feedback: 0.84126984", "comb_feedback: 53/64",
       "s.yaml:27:72: Reverb.comb_feedback: value 53/64 (0.828125) is not on the grid (steps of "
       "1/63); "
       "nearest valid values: 0.825397 and 0.84127"},
      {"run past the rows", "        ... 2:255\n", "        ... 2:255\n        2\n",
       "s.yaml:40:9: pattern 'a', track 'lead': line 8 runs past the pattern's 8 rows"},
      {"bpm and ticks per row", "rows_per_beat: 4", "rows_per_beat: 4\n  bpm: 120",
       "s.yaml:4:8: give either bpm or ticks_per_row, not both"},
      {"bpm too slow", "ticks_per_row: 35", "bpm: 10",
       "s.yaml:2:8: bpm 10 at 4 rows per beat needs 441 ticks per row, outside 1..255"},
      {"bpm not a number", "ticks_per_row: 35", "bpm: fast",
       "s.yaml:2:8: bpm must be a positive number of beats per minute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled got = compile(replaced(kBase, c.from, c.to));
    EXPECT_FALSE(got.ok);
    ASSERT_FALSE(got.messages.empty());
    EXPECT_EQ(got.messages.front().rfind(c.expected, 0), 0u) << first(got.messages);
  }
}

TEST(Shorthands, AnInexactBpmWarnsWithTheTempoItPlays) {
  const Compiled exact = compile(replaced(kBase, "ticks_per_row: 35", "ticks_per_row: 37"));
  const Compiled bpm = compile(replaced(kBase, "ticks_per_row: 35", "bpm: 120"));
  ASSERT_TRUE(bpm.ok);
  EXPECT_EQ(bpm.bytes, exact.bytes);
  ASSERT_EQ(bpm.messages.size(), 1u);
  EXPECT_EQ(bpm.messages[0],
            "s.yaml:2:8: warning: bpm 120 is not a whole number of Blocks per row: 37 ticks per "
            "row play 119.19 BPM; write ticks_per_row: 37 (or bpm: 119.19) to silence this");
  // The tempo it names is exact to the printed decimals: writing it is quiet.
  EXPECT_TRUE(compile(replaced(kBase, "ticks_per_row: 35", "bpm: 119.19")).messages.empty());
}

TEST(SongInfoTempo, PrintsTheExactTempoWithDecimals) {
  SongDescription song = decodeSong(compile(kBase).bytes);
  song.ticksPerRow = 46;
  EXPECT_NE(songInfo(song, {}, 0).find("(tempo 95.87 BPM; the Tempo module reads 95)"),
            std::string::npos);
  song.ticksPerRow = 35;
  // The tracks' whole tempo is computed in the engine's rounding (toward zero): 125.99999...
  EXPECT_NE(songInfo(song, {}, 0).find("(tempo 126 BPM; the Tempo module reads 125)"),
            std::string::npos);
}

// ---- warnings ----

// The filter's cutoff as set and automated; replaced by a line that leaves it unset.
const char* const kUnsetCutoff =
    "params: {type: 0, cutoff: 2000 Hz}\n          inputs: {input: osc}\n          automation:\n"
    "            cutoff: {key: 3, low: 200 Hz, high: 4000 Hz}\n";

TEST(Warnings, SayWhereAndHowToSilenceThemAndNeverChangeTheBytes) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;       // the song with the warning
    const char* silence;  // the same spot, written so that the song is quiet
    bool sameSong;        // silencing states what the default already was (the same stream)
    const char* expected;
  };
  const Case cases[] = {
      {"module nothing reaches", "        - {name: l, kind: BusInput",
       "        - {name: spare, kind: Noise}\n        - {name: l, kind: BusInput",
       "        - {name: l, kind: BusInput", false,
       "s.yaml:26:18: warning: Noise 'spare' of track 'mix' is not reachable from the Output "
       "(module 0), so it never plays; connect it to an input or remove it to silence this"},
      {"automation on a key no column carries", "cutoff: {key: 3,", "cutoff: {key: 5,",
       "cutoff: {key: 3,", false,
       "s.yaml:20:27: warning: automation of Filter.cutoff uses key 5, which no control column of "
       "the track carries, so nothing moves it; add the key to the track's controls or remove the "
       "automation to silence this"},
      {"a track without a note column", "patterns:\n",
       "  - name: ret\n    instrument: {modules: [{name: out, kind: Output}]}\npatterns:\n",
       "  - name: ret\n    note_columns: 1\n    instrument: {modules: [{name: out, kind: "
       "Output}]}\npatterns:\n",
       false,
       "s.yaml:28:5: warning: track 'ret' has no note column, so no voice renders and its "
       "instrument never sounds (a return or master track needs one too); set note_columns: 1 to "
       "silence this"},
      {"a filter cutoff left at 0 Hz", kUnsetCutoff,
       "params: {type: 0}\n          inputs: {input: osc}\n",
       "params: {type: 0, cutoff: 0 Hz}\n          inputs: {input: osc}\n", true,
       "s.yaml:15:17: warning: Filter 'filt' of track 'lead' leaves cutoff unset: its default "
       "0 Hz silences the Filter; give it a value (or write cutoff: 0 Hz if that is meant) to "
       "silence this"},
      {"an envelope without a time scale", "inputs: {frequency: pitch}}",
       "inputs: {frequency: pitch, width: env}}\n        - {name: env, kind: Envelope, params: "
       "{attack_curve: 0, decay_curve: 0, release_curve: 0}}",
       "inputs: {frequency: pitch, width: env}}\n        - {name: env, kind: Envelope, params: "
       "{time_scale: 0, attack_curve: 0, decay_curve: 0, release_curve: 0}}",
       true,
       "s.yaml:15:18: warning: Envelope 'env' of track 'lead' leaves time_scale unset: its "
       "default 0 silences the Envelope; give it a value (or write time_scale: 0 if that is "
       "meant) to silence this"},
      {"an envelope without curves", "inputs: {frequency: pitch}}",
       "inputs: {frequency: pitch, width: env}}\n"
       "        - {name: env, kind: Envelope, params: {time_scale: 1}}",
       "inputs: {frequency: pitch, width: env}}\n        - {name: env, kind: Envelope, params: "
       "{time_scale: 1, attack_curve: -1.6, decay_curve: -1.6, release_curve: -1.6}}",
       true,
       "s.yaml:15:18: warning: Envelope 'env' of track 'lead' leaves attack_curve, decay_curve "
       "and release_curve unset: their default -1.6 is not a straight segment but one that jumps "
       "almost at once (t^0.025; curve 0 is straight); give them values (or write attack_curve: "
       "-1.6, decay_curve: -1.6 and release_curve: -1.6 if that is meant) to silence this"},
      {"an envelope with one curve unset", "inputs: {frequency: pitch}}",
       "inputs: {frequency: pitch, width: env}}\n        - {name: env, kind: Envelope, params: "
       "{time_scale: 1, attack_curve: 0, release_curve: 0.5}}",
       "inputs: {frequency: pitch, width: env}}\n        - {name: env, kind: Envelope, params: "
       "{time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0.5}}",
       false,
       "s.yaml:15:18: warning: Envelope 'env' of track 'lead' leaves decay_curve unset: its "
       "default -1.6 is not a straight segment but one that jumps almost at once (t^0.025; curve "
       "0 is straight); give it a value (or write decay_curve: -1.6 if that is meant) to silence "
       "this"},
      {"a mixer gain of a connected input", "inputs: {left: verb, right: verb}}",
       "inputs: {left: verb, right: m}}\n        - {name: m, kind: Mixer, inputs: {in1: l}}",
       "inputs: {left: verb, right: m}}\n"
       "        - {name: m, kind: Mixer, params: {gain1: 0}, inputs: {in1: l}}",
       true,
       "s.yaml:26:18: warning: Mixer 'm' of track 'mix' leaves gain1 unset: its default 0 "
       "silences input in1; give it a value (or write gain1: 0 if that is meant) to silence "
       "this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled noisy = compile(replaced(kBase, c.from, c.to));
    const Compiled quiet = compile(replaced(kBase, c.from, c.silence));
    ASSERT_TRUE(noisy.ok);
    ASSERT_EQ(noisy.messages.size(), 1u) << first(noisy.messages);
    EXPECT_EQ(noisy.messages[0].rfind(c.expected, 0), 0u) << noisy.messages[0];
    ASSERT_TRUE(quiet.ok);
    EXPECT_TRUE(quiet.messages.empty()) << first(quiet.messages);
    if (c.sameSong) {
      EXPECT_EQ(noisy.bytes, quiet.bytes);
    }
    // --Werror: the same message, now an error, and no stream.
    const Compiled strict = compile(replaced(kBase, c.from, c.to), true);
    EXPECT_FALSE(strict.ok);
    ASSERT_EQ(strict.messages.size(), 1u);
    EXPECT_NE(strict.messages[0].find("[--Werror]"), std::string::npos);
    EXPECT_EQ(strict.messages[0].find("warning:"), std::string::npos);
  }
}

TEST(Warnings, SilentDefaultsThatDoNotSilence) {
  // A high-pass filter at 0 Hz passes everything; a mixer gain of an unconnected input is unused;
  // a track that selects a step table renders the table's voices; automation sets a curve.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {kUnsetCutoff, "params: {type: 1}\n          inputs: {input: osc}\n"},
           {"inputs: {frequency: pitch}}",
            "inputs: {frequency: pitch, width: env}}\n        - {name: env, kind: Envelope, "
            "params: {time_scale: 1}, automation: {attack_curve: {key: 3, low: 0, high: 1}, "
            "decay_curve: {key: 3, low: 0, high: 1}, release_curve: {key: 3, low: 0, high: 1}}}"},
           {"inputs: {left: verb, right: verb}}",
            "inputs: {left: verb, right: m}}\n        - {name: m, kind: Mixer, params: {gain1: 1}, "
            "inputs: {in1: l}}"},
       }) {
    const Compiled got = compile(replaced(kBase, from, to));
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(got.messages.empty()) << first(got.messages);
  }
}

// ---- the per-track form ----

const std::string kPerTrack = R"(song:
  ticks_per_row: 35
  rows_per_beat: 4
  master: mix
tracks:
  - name: lead
    note_columns: 1
    controls: [none]
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: osc, right: osc}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, inputs: {frequency: pitch}}
  - name: bass
    note_columns: 1
  - name: mix
    note_columns: 1
sequences:
  lead:
    patterns:
      up: ["C-4 .", 1, "E-4 .", 1]
      down: ["E-4 .", 1, "C-4 7:20", 1]
    order: [up, down, up, -]
  bass:
    patterns:
      low: ["C-2", 3]
      long: {rows: 4, lines: "G-1"}
    order: [low, low, low, long]
)";

TEST(PerTrack, CombinationsBecomePatternsInTheOrderTheyAreFirstPlayed) {
  const Compiled got = compile(kPerTrack);
  ASSERT_TRUE(got.ok) << first(got.messages);
  EXPECT_TRUE(got.messages.empty()) << first(got.messages);
  const SongDescription s = decodeSong(got.bytes);
  // (up, low), (down, low), (up, low) again, (-, long).
  EXPECT_EQ(s.orderList, (std::vector<uint8_t>{0, 1, 0, 2}));
  ASSERT_EQ(s.patterns.size(), 3u);
  EXPECT_EQ(s.patterns[1].note(0, 0, 0), 53);  // E-4
  EXPECT_EQ(s.patterns[1].control(0, 0, 2).type, 7);
  EXPECT_EQ(s.patterns[1].note(1, 0, 0), 25);  // C-2
  EXPECT_EQ(s.patterns[2].note(0, 0, 0), 0);
  EXPECT_EQ(s.patterns[2].note(1, 0, 0), 20);  // G-1
}

TEST(PerTrack, MistakesAreLocated) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"positions of unequal length", "low: [\"C-2\", 3]", "low: [\"C-2\", 4]",
       "s.yaml:28:13: position 0: pattern 'low' of track 'bass' has 5 rows, but pattern 'up' of "
       "track 'lead' has 4; the patterns at one position must be equally long"},
      {"orders of unequal length", "order: [low, low, low, long]", "order: [low, low, long]",
       "s.yaml:28:12: the order of track 'bass' has 3 positions, that of track 'lead' 4; every "
       "order lists the same positions (write - for silence)"},
      {"unknown pattern", "order: [up, down, up, -]", "order: [up, dwn, up, -]",
       "s.yaml:23:17: unknown pattern 'dwn' of track 'lead' (did you mean 'down'?)"},
      {"a position where every track is silent", "order: [low, low, low, long]",
       "order: [low, low, low, -]",
       "s.yaml:23:27: position 3: every track is silent (-); one needs a pattern"},
      {"unknown track", "  bass:\n    patterns:", "  bas:\n    patterns:",
       "s.yaml:24:3: unknown track 'bas' in sequences (did you mean 'bass'?)"},
      {"an order in the song header", "  master: mix\n", "  master: mix\n  order: [a]\n",
       "s.yaml:5:10: a song with 'sequences' has an order per track, not in 'song'"},
      {"patterns beside sequences", "sequences:\n", "patterns: {}\nsequences:\n",
       "s.yaml:18:11: a song with 'sequences' keeps its patterns there, per track"},
      {"a cell that does not fit the track", "[\"C-4 .\", 1,", "[\"C-4\", 1,",
       "s.yaml:21:16: track 'lead', pattern 'up': row 0 has 1 cells; the track has 1 note and 1 "
       "control columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled got = compile(replaced(kPerTrack, c.from, c.to));
    EXPECT_FALSE(got.ok);
    ASSERT_FALSE(got.messages.empty());
    EXPECT_TRUE(std::any_of(got.messages.begin(), got.messages.end(), [&](const std::string& m) {
      return m.rfind(c.expected, 0) == 0;
    })) << first(got.messages);
  }
}

TEST(PerTrack, AnUnusedPatternWarns) {
  const Compiled got =
      compile(replaced(kPerTrack, "      long:", "      spare: [\"C-2\"]\n      long:"));
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0],
            "s.yaml:27:7: warning: pattern 'spare' of track 'bass' is not in the track's order; "
            "play it or remove it to silence this");
}

TEST(PerTrack, TheTutorialSongIsAThirdOfItsCombinedFormAndTheSameStream) {
  const fs::path dir = fs::path(CORV_SOURCE_DIR) / "songs/examples";
  const std::string perTrack = readText(dir / "tutorial.yaml");
  const std::string combined = readText(dir / "tutorial_combined.yaml");
  ASSERT_FALSE(perTrack.empty());
  const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_LE(3 * lines(perTrack), lines(combined));
  const Compiled a = compile(perTrack);
  const Compiled b = compile(combined);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(a.messages.empty() && b.messages.empty());
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(decodeSong(a.bytes).tracks.size(), 4u);
}

// ---- dump --per-track ----

TEST(PerTrackDump, GivesBackTheCarriedAndExampleSongs) {
  const fs::path songs = fs::path(CORV_SOURCE_DIR) / "songs";
  for (const fs::path& p : {songs / "corvalune.yaml", songs / "examples/minimal.yaml",
                            songs / "examples/tutorial.yaml"}) {
    SCOPED_TRACE(p.string());
    const Compiled song = compile(readText(p));
    ASSERT_TRUE(song.ok);
    auto text = dumpSongPerTrack(decodeSong(song.bytes), song.bytes);
    ASSERT_TRUE(text.ok()) << text.status().toString();
    EXPECT_NE(text->find("\nsequences:\n"), std::string::npos);
    EXPECT_EQ(compile(*text).bytes, song.bytes);
  }
}

TEST(PerTrackDump, IsExactOrSaysWhyNot) {
  int exact = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<uint8_t> bytes = encodeSong(fixture::SongGenerator(seed).song());
    auto text = dumpSongPerTrack(decodeSong(bytes), bytes);
    if (!text.ok()) {
      EXPECT_NE(text.status().message().find("dump without --per-track"), std::string::npos)
          << text.status().toString();
      continue;
    }
    ++exact;
    EXPECT_EQ(compile(*text).bytes, bytes);
  }
  EXPECT_GT(exact, 0);
  // A pattern played before a lower-numbered one cannot keep its number.
  SongDescription s = decodeSong(compile(kBase).bytes);
  s.orderList = {1, 0};
  auto text = dumpSongPerTrack(s, encodeSong(s));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.status().message().rfind("order position 0 plays pattern 1 before pattern 0", 0),
            0u);
}

// ---- inputs told by content ----

TEST(InputKinds, TheBytesDecideAndTheExtensionOnlyBreaksATie) {
  const std::vector<uint8_t> stream = compile(kBase).bytes;
  const auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    const char* path;
    InputKind expected;
  };
  const Case cases[] = {
      {"empty", {}, "x.yaml", InputKind::Empty},
      {"a WAV named as a song", bytes(std::string_view("RIFF\x24\0\0\0WAVEfmt ", 16)), "x.yaml",
       InputKind::Wav},
      {"a stream named as a song", stream, "song.yaml", InputKind::Stream},
      {"a stream with any name", stream, "x.dat", InputKind::Stream},
      {"a song with any name", bytes(kBase), "x.bin", InputKind::Song},
      {"binary named as a song", bytes("song: \x01\x02"), "x.yml", InputKind::Song},
      {"binary that is no stream", bytes(std::string_view("\x01\x04\x00", 3)), "x.bin",
       InputKind::Stream},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inputKind(c.content, c.path), c.expected) << c.name;
  }
}

TEST(InputKinds, ControlBytesInMessagesAreEscaped) {
  EXPECT_EQ(escapeControlBytes("bad note cell '\x01\x1b[2J\x7f' \t\xc3\xa9"),
            "bad note cell '\\x01\\x1B[2J\\x7F' \\x09\xc3\xa9");
  const Compiled got = compile(replaced(kBase, "C-4 2:0", "C\x02\x03 2:0"));
  ASSERT_FALSE(got.messages.empty());
  EXPECT_EQ(got.messages.front().rfind("s.yaml:33:9: bad note cell 'C\\x02\\x03'", 0), 0u)
      << first(got.messages);
}

}  // namespace
}  // namespace corv::songtool
