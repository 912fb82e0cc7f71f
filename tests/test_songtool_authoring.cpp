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
#include "tests/fixtures/result_value.h"
#include "tools/songtool/compiler/syntax_slips.h"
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

// The outcome of one compile as the tests compare it. ok mirrors the result's status, and bytes
// stay empty whenever compiling fails. messages hold warnings as well as errors, so a clean
// compile means ok with no messages.
struct Compiled {
  std::vector<uint8_t> bytes;
  std::vector<std::string> messages;  // every diagnostic, formatted
  bool ok = false;
};

// Compiles a song text under the file name s.yaml, which is why every expected diagnostic begins
// 's.yaml:line:column:'. With werror set, treatWarningsAsErrors is called before compiling so that
// any warning fails the song. The diagnostics are read back only after compileSongText returns, in
// the order diag.all() gives them.
Compiled compile(const std::string& text, bool werror = false) {
  Diagnostics diag("s.yaml");
  if (werror) diag.treatWarningsAsErrors();
  const auto song = compileSongText(text, diag);
  Compiled c;
  c.ok = song.ok();
  // Bytes are copied only when the result holds a song. Two failed compiles therefore compare
  // equal on bytes, which is why the tests check ok before comparing streams.
  if (song) c.bytes = song->bytes;
  // Each diagnostic is formatted by the same Diagnostics that collected it, giving the full
  // 'file:line:column: text' string that the cases match against.
  for (const Diagnostic& d : diag.all()) c.messages.push_back(diag.format(d));
  return c;
}

// The first diagnostic, for failure messages ("" when there is none).
std::string first(const std::vector<std::string>& messages) {
  return messages.empty() ? std::string() : messages.front();
}

// Replaces only the first occurrence of from, so each case string must be unique in the text or
// name the earliest spot meant. For example, '      mix: |\n        C-3\n' matches pattern b's
// mix, because pattern a's mix line carries the &chord anchor. A from that is not found records a
// nonfatal failure naming it and leaves the text unchanged, so a stale case fails instead of
// quietly compiling the unedited song.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Reads a whole file into a string. A file that cannot be opened yields an empty string, which the
// tutorial test checks for before comparing.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each case rewrites one spot of the base song into a shorthand. It must compile with no
// diagnostic at all to exactly the base stream, so a shorthand never changes what plays.
TEST(Shorthands, CompileToTheBytesOfTheLongForm) {
  const Compiled base = compile(kBase);
  // The base itself must compile cleanly, or every byte comparison below would be made against an
  // empty or wrong stream.
  ASSERT_TRUE(base.ok && base.messages.empty()) << first(base.messages);
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  // Worked equivalences: B#3 is C-4 and Fb4 is E-4; 53/63 = 0.841269841..., the stored feedback;
  // 4000/2 Hz is 2000 Hz; 35 ticks per row at 4 rows per beat play 126 BPM. A bare number N on a
  // grid line stands for N empty rows. So '2' replaces the two '... .' lines, a trailing '1'
  // spells out pattern a's eighth empty row that its 7 lines under rows: 8 left implicit, and
  // ["E-4 .", 3] gives pattern b its 4 rows.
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
    // Each case starts again from the base text, so only one rewrite is in play at a time.
    const Compiled got = compile(replaced(kBase, c.from, c.to));
    // ASSERT ends the whole test at the first shorthand that fails to compile; SCOPED_TRACE above
    // names which one it was.
    ASSERT_TRUE(got.ok) << first(got.messages);
    EXPECT_TRUE(got.messages.empty()) << first(got.messages);
    EXPECT_EQ(got.bytes, base.bytes);
  }
}

// A value between two steps compiles to the nearer one, with a warning where it is written that
// names the value stored; writing that value compiles to the same bytes without a word, and
// --Werror keeps the warning an error. A value beyond the range stays an error.
TEST(GridRounding, AValueBetweenStepsIsStoredAsTheNearestWithAWarning) {
  // from, to and exact all rewrite the same spot of the base. warning is matched as a prefix, so a
  // case may give only the beginning of the diagnostic.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* exact;    // the same setting written on the grid
    const char* warning;  // the whole diagnostic
  };
  // Three cases rewrite the reverb feedback, whose grid is 1/63 as the expected warnings state.
  const char* const feedback = "comb_feedback: 0.84126984";
  const Case cases[] = {
      {"decimal", feedback, "comb_feedback: 0.84", "comb_feedback: 53/63",
       "s.yaml:27:72: warning: Reverb.comb_feedback: value 0.84 lies between two steps of 1/63; "
       "it is stored as the nearest, 0.84127; write 0.84127 to silence this"},
      {"percentage", feedback, "comb_feedback: 84%", "comb_feedback: 53/63",
       "s.yaml:27:72: warning: Reverb.comb_feedback: value 84% (0.84) lies between two steps"},
      {"fraction of another grid", feedback, "comb_feedback: 53/64", "comb_feedback: 52/63",
       "s.yaml:27:72: warning: Reverb.comb_feedback: value 53/64 (0.828125) lies between two steps "
       "of 1/63; it is stored as the nearest, 0.825397;"},
      {"decibels of a gain", "wet: 0.5", "wet: -6 dB", "wet: 0.5",
       "s.yaml:27:52: warning: Reverb.wet: value -6 dB (0.501187234) lies between two steps of "
       "0.0625; it is stored as the nearest, 0.5; write 0.5 to silence this"},
      {"an automation end", "low: 200 Hz", "low: 199.7 Hz", "low: 200 Hz",
       "s.yaml:20:35: warning: Filter.cutoff low: value 199.7 Hz lies between two steps of 1; it "
       "is stored as the nearest, 200 Hz"},
      {"another unit", "cutoff: 2000 Hz}", "cutoff: 2.0004 kHz}", "cutoff: 2000 Hz}",
       "s.yaml:17:37: warning: Filter.cutoff: value 2.0004 kHz (2000.4 Hz) lies between"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = replaced(kBase, c.from, c.to);
    const Compiled rounded = compile(text);
    const Compiled exact = compile(replaced(kBase, c.from, c.exact));
    ASSERT_TRUE(rounded.ok) << first(rounded.messages);
    ASSERT_TRUE(exact.ok && exact.messages.empty()) << first(exact.messages);
    // Rounding to the nearest step stores the same stream as writing that step directly.
    EXPECT_EQ(rounded.bytes, exact.bytes);
    ASSERT_EQ(rounded.messages.size(), 1u) << first(rounded.messages);
    // rfind(prefix, 0) == 0 is a prefix test: it only looks for the expected text starting at
    // position 0.
    EXPECT_EQ(rounded.messages[0].rfind(c.warning, 0), 0u) << rounded.messages[0];
    // Under --Werror the same text must fail, and its first message must still carry the rounding
    // explanation.
    const Compiled strict = compile(text, true);
    EXPECT_FALSE(strict.ok);
    EXPECT_NE(first(strict.messages).find("lies between two steps"), std::string::npos);
  }
  // Past an end by less than a step still lies outside the range.
  for (const char* beyond : {"cutoff: 10000.4 Hz}", "cutoff: -0.4 Hz}"}) {
    const Compiled out = compile(replaced(kBase, "cutoff: 2000 Hz}", beyond));
    EXPECT_FALSE(out.ok) << beyond;
    EXPECT_NE(first(out.messages).find("is outside the range 0 Hz..10000 Hz"), std::string::npos)
        << first(out.messages);
  }
}

// Words of the format take any case, as note letters and choice values do.
TEST(Shorthands, KeywordsAndKindNamesTakeAnyCase) {
  struct Case {
    const char* from;
    const char* written;  // as the format spells it
    const char* other;    // in another case
  };
  // The note cases put a key-off or cut into the F-3 row. The kind cases replace a kind with
  // itself, so written is then the unchanged base song.
  const Case cases[] = {
      {"F-3 .", "OFF .", "off ."},
      {"F-3 .", "CUT .", "Cut ."},
      {"kind: Oscillator", "kind: Oscillator", "kind: oscillator"},
      {"kind: Filter", "kind: Filter", "kind: FILTER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const Compiled written = compile(replaced(kBase, c.from, c.written));
    const Compiled other = compile(replaced(kBase, c.from, c.other));
    // Both spellings must compile. On failure only the other spelling's messages are shown, since
    // that spelling is the one under test.
    ASSERT_TRUE(written.ok && other.ok) << first(other.messages);
    // The letter case of a keyword or kind name must not reach the stream.
    EXPECT_EQ(other.bytes, written.bytes);
  }
}

// Each broken rewrite must fail, and its first diagnostic must begin with the expected text, which
// pins file, line and column as well as the wording.
TEST(Shorthands, MistakesAreLocated) {
  struct Case {
    const char* name;
    const char* from;
    // A std::string so that one case can build a 100000-character cell, which the message cuts
    // short and follows with its full length.
    std::string to;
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
      {"an Envelope time beyond its range", "{name: l, kind: BusInput, params: {source: 8}}",
       "{name: l, kind: Envelope, params: {release: 2.5 s}}",
       "s.yaml:26:55: Envelope.release: value 2.5 s is outside the range 0 s..1 s; the Envelope's "
       "time_scale (up to 3.96875) multiplies its attack, decay and release: write release: 1 s "
       "with time_scale: 2.5"},
      {"a count beyond a pattern's rows", "        ... 2:255\n", "        1000\n",
       "s.yaml:39:9: pattern 'a', track 'lead': line 7 holds only the number '1000', but a count "
       "of empty rows is 1..255"},
      {"a negative count", "        ... 2:255\n", "        -3\n",
       "s.yaml:39:9: pattern 'a', track 'lead': line 7 holds only the number '-3'"},
      {"a runaway cell is cut in the message", "C-4 2:0", std::string(100000, 'C') + " 2:0",
       "s.yaml:33:9: bad note cell 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC...' (100000 "
       "characters) (expected"},
      {"run past the rows", "        ... 2:255\n", "        ... 2:255\n        2\n",
       "s.yaml:40:9: pattern 'a', track 'lead': line 8 runs past the pattern's 8 rows"},
      {"bpm and ticks per row", "rows_per_beat: 4", "rows_per_beat: 4\n  bpm: 120",
       "s.yaml:4:8: give either bpm or ticks_per_row, not both"},
      {"bpm too slow", "ticks_per_row: 35", "bpm: 10",
       "s.yaml:2:8: bpm 10 at 4 rows per beat needs 441 ticks per row, outside 1..255"},
      {"bpm not a number", "ticks_per_row: 35", "bpm: fast",
       "s.yaml:2:8: bpm must be a positive number of beats per minute"},
  };
  // Every case must fail, but only the first message is matched, so follow-on diagnostics are
  // allowed here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled got = compile(replaced(kBase, c.from, c.to));
    EXPECT_FALSE(got.ok);
    ASSERT_FALSE(got.messages.empty());
    EXPECT_EQ(got.messages.front().rfind(c.expected, 0), 0u) << first(got.messages);
  }
}

// 120 BPM is not exact: 35 × 126 / 120 = 36.75 ticks, stored as 37, which plays 35 × 126 / 37 =
// 119.19 BPM. The stream must equal the one written with ticks_per_row: 37, and the single warning
// names both ways to silence it.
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

// Edits the decoded description's ticksPerRow directly and checks the tempo line that songInfo
// prints. 46 ticks play 35 × 126 / 46 = 95.87 BPM, shown with decimals, while the Tempo module
// reads only the whole part, 95.
TEST(SongInfoTempo, PrintsTheExactTempoWithDecimals) {
  SongDescription song = valueOrFail(decodeSong(compile(kBase).bytes));
  song.ticksPerRow = 46;
  EXPECT_NE(songInfo(song, {}, 0, false).find("(tempo 95.87 BPM; the Tempo module reads 95)"),
            std::string::npos);
  // Back at the base's 35 ticks, the printed tempo and the module's reading differ by one.
  song.ticksPerRow = 35;
  // The tracks' whole tempo is computed in the engine's rounding (toward zero): 125.99999...
  EXPECT_NE(songInfo(song, {}, 0, false).find("(tempo 126 BPM; the Tempo module reads 125)"),
            std::string::npos);
}

// ---- warnings ----

// The filter's cutoff as set and automated; replaced by a line that leaves it unset.
const char* const kUnsetCutoff =
    "params: {type: 0, cutoff: 2000 Hz}\n          inputs: {input: osc}\n          automation:\n"
    "            cutoff: {key: 3, low: 200 Hz, high: 4000 Hz}\n";

// Each case adds one legal but silent mistake. It must compile with exactly one warning, and its
// silenced form must compile with none.
TEST(Warnings, SayWhereAndHowToSilenceThemAndNeverChangeTheBytes) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;       // the song with the warning
    const char* silence;  // the same spot, written so that the song is quiet
    bool sameSong;        // silencing states what the default already was (the same stream)
    const char* expected;
  };
  // The sameSong cases silence a warning by writing the default out, so the stream cannot change.
  // The others silence it by changing the song itself: removing the Noise, going back to key 3,
  // adding a note column, or setting decay_curve to 0 instead of its default.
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
    // The stream is required to stay the same only where the silence spells out the default;
    // otherwise the quiet song is a different song.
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

// Look-alikes of the warned cases that must stay quiet: a type 1 filter with cutoff unset, an
// Envelope whose three curves are automated on the lead's key 3, and a Mixer with gain1 written as
// 1.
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
    // Each pair must compile with no message at all, warnings included.
    const Compiled got = compile(replaced(kBase, from, to));
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(got.messages.empty()) << first(got.messages);
  }
}

// ---- errors at their first cause ----

// A mistake that makes later checks meaningless is reported once, at its cause, not again through
// everything that follows from it.
TEST(FirstCause, AMistakeIsReportedOnceAtItsCause) {
  // messages lists every expected diagnostic in order. Each is matched as a prefix and their count
  // must match exactly, so any extra follow-on error fails the case.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::vector<std::string> messages;  // every diagnostic, each from its start
  };
  const Case cases[] = {
      {"a duplicate track name",
       "  - name: mix\n",
       "  - name: lead\n",
       {"s.yaml:21:11: duplicate track name 'lead' (track 0 has it already)",
        "s.yaml:4:11: unknown master track 'mix' (expected one of: lead); track 1 repeats the name "
        "'lead': is it 'mix'?",
        "s.yaml:40:7: unknown track 'mix' in pattern 'a' (expected one of: lead); track 1 repeats "
        "the name 'lead': is it 'mix'?; 'mix' is also used on line 47"}},
      {"a misspelt tracks section",
       "tracks:\n",
       "trakcs:\n",
       {"s.yaml:6:1: unknown key 'trakcs' in the song file (did you mean 'tracks'?)"}},
      {"a misspelt key of the song",
       "rows_per_beat: 4",
       "rows_per_beet: 4",
       {"s.yaml:3:3: unknown key 'rows_per_beet' in song (did you mean 'rows_per_beat'?)"}},
      {"a track's columns misspelt",
       "    note_columns: 1\n    controls: [3]",
       "    note_colums: 1\n    controls: [3]",
       {"s.yaml:8:5: unknown key 'note_colums' in track 'lead' (did you mean 'note_columns'?)"}},
      {"a misspelt pattern key",
       "    rows: 4\n",
       "    row: 4\n",
       {"s.yaml:43:5: unknown key 'row' in pattern 'b' (did you mean 'rows'?)"}},
      {"an unknown pattern played twice",
       "order: [a, b, a]",
       "order: [a, c, c]",
       {"s.yaml:5:14: unknown pattern 'c' in order (did you mean 'a'?); 'c' is also used on line "
        "5"}},
      {"an unknown step table in several cells",
       "        ... 2:255\n",
       "        ... 10:arp\n",
       {"s.yaml:39:13: unknown step table 'arp' in '10:arp' (there are none); 'arp' is also used "
        "on "
        "line 46"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = replaced(kBase, c.from, c.to);
    if (std::string(c.name) == "an unknown step table in several cells")
      text = replaced(text, "        E-4 .\n", "        E-4 10:arp\n");
    const Compiled got = compile(text);
    EXPECT_FALSE(got.ok);
    ASSERT_EQ(got.messages.size(), c.messages.size()) << first(got.messages);
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_EQ(got.messages[i].rfind(c.messages[i], 0), 0u) << got.messages[i];
  }
}

// ---- YAML syntax slips ----

// The parser's refusal explained in the song's terms, at the line of the slip.
TEST(SyntaxSlips, AreExplainedWhereTheyHappen) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"a comment hides a closing brace", "{name: pitch, kind: VoicePitch}",
       "{name: pitch, kind: VoicePitch  # the voice's pitch }",
       "s.yaml:13:43: YAML syntax: the '#' on line 13 starts a comment, so the '}' after it is "
       "part "
       "of the comment and the '{' opened on line 13, column 11 is never closed; put the comment "
       "after the '}' (YAML parser: "},
      {"a brace never closed", "params: {shape: 2}, inputs", "params: {shape: 2, inputs",
       "s.yaml:14:11: YAML syntax: the '{' opened on line 14, column 11 is never closed: line 15 "
       "starts a new entry; close it with '}' where it ends"},
      {"a bracket whose next line is not indented", "order: [a, b, a]", "order: [a, b  # two\n a]",
       "s.yaml:6:2: YAML syntax: line 6 goes on with the '[' opened on line 5, column 10 but is "
       "not indented past line 5"},
      {"a key indented under a complete value", "    controls: [3]", "     controls: [3]",
       "s.yaml:9:6: YAML syntax: line 9 is indented more than line 8 above it, whose value is "
       "already complete; a key there lines up with 'note_columns' (4 spaces)"},
      {"a line between two levels", "    controls: [3]", "   controls: [3]",
       "s.yaml:9:4: YAML syntax: line 9 is indented 3 spaces, between the levels of the lines "
       "around it (2 and 4 spaces)"},
      {"a list item indented off its list", "        - {name: pitch", "         - {name: pitch",
       "s.yaml:13:10: YAML syntax: line 13 is indented more than line 12 above it"},
      {"a tab", "    controls: [3]", "\tcontrols: [3]",
       "s.yaml:9:1: YAML syntax: line 9 is indented with a tab; YAML indents with spaces only"},
      {"a key without its colon", "rows_per_beat: 4", "rows_per_beat 4",
       "s.yaml:3:3: YAML syntax: line 3 stands among 'key: value' lines but has no ':' after a "
       "key: write 'rows_per_beat: 4'"},
      {"a block line not indented as the block", "        ... .\n        C#3 .",
       "        ... .\n      C#3 .",
       "s.yaml:36:7: YAML syntax: line 36 ends the text block ('|') of line 32 but is no 'key: "
       "value' line; if it belongs to the block, indent it as the block's lines are (8 spaces)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled got = compile(replaced(kBase, c.from, c.to));
    EXPECT_FALSE(got.ok);
    ASSERT_EQ(got.messages.size(), 1u) << first(got.messages);
    EXPECT_EQ(got.messages[0].rfind(c.expected, 0), 0u) << got.messages[0];
    // Every explanation keeps the parser's own message after it, so the parser's wording is never
    // lost.
    EXPECT_NE(got.messages[0].find("(YAML parser: "), std::string::npos);
  }
}

// Nothing in a well-formed song looks like a slip: every song of the project, and the dump of
// each in both forms, leaves the parser's own position and words.
TEST(SyntaxSlips, NoneIsFoundInWellFormedSongs) {
  // Collects the base song, each listed song file, the file's plain dump and, where the per-track
  // dump succeeds, that dump too. Each file must compile before its dumps are made.
  std::vector<std::string> texts = {kBase};
  for (const char* file :
       {"songs/corvalune.yaml", "songs/examples/minimal.yaml", "songs/examples/tutorial.yaml",
        "songs/examples/tutorial_combined.yaml", "tests/fixtures/songtool/small.yaml"}) {
    const std::string text = readText(std::string(CORV_SOURCE_DIR) + "/" + file);
    const Compiled song = compile(text);
    ASSERT_TRUE(song.ok) << file;
    // Both dump forms work from the description decoded out of the file's own compiled stream.
    const SongDescription d = valueOrFail(decodeSong(song.bytes));
    texts.push_back(text);
    texts.push_back(dumpSong(d));
    // dumpSongPerTrack can refuse a song, as IsExactOrSaysWhyNot shows; a refused dump is simply
    // left out of the check.
    if (auto perTrack = dumpSongPerTrack(d, song.bytes)) texts.push_back(*perTrack);
  }
  for (const std::string& text : texts) {
    const SyntaxSlip slip = explainSyntaxError(text, {100000, 1}, "illegal map value");
    EXPECT_EQ(slip.pos.line, 100000) << slip.message;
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

// The per-track orders are read position by position as (lead, bass) pairs. Each pair not seen
// before becomes the next pattern number, and a repeated pair reuses its number.
TEST(PerTrack, CombinationsBecomePatternsInTheOrderTheyAreFirstPlayed) {
  const Compiled got = compile(kPerTrack);
  ASSERT_TRUE(got.ok) << first(got.messages);
  EXPECT_TRUE(got.messages.empty()) << first(got.messages);
  const SongDescription s = valueOrFail(decodeSong(got.bytes));
  // (up, low), (down, low), (up, low) again, (-, long).
  EXPECT_EQ(s.orderList, (std::vector<uint8_t>{0, 1, 0, 2}));
  ASSERT_EQ(s.patterns.size(), 3u);
  // The expected values fit the track as the first argument and the row as the last. Pattern 1 is
  // (down, low), so track 0 row 0 is down's E-4, and row 2 carries the 7 of 'C-4 7:20', since each
  // bare 1 in the list is one empty row.
  EXPECT_EQ(s.patterns[1].note(0, 0, 0), 53);  // E-4
  EXPECT_EQ(s.patterns[1].control(0, 0, 2).type, 7);
  // The note numbers fit 12 per octave plus the semitone plus 1: C-2 = 24 + 0 + 1 = 25, G-1 = 12 +
  // 7 + 1 = 20, E-4 = 48 + 4 + 1 = 53.
  EXPECT_EQ(s.patterns[1].note(1, 0, 0), 25);  // C-2
  // At position 3 the lead is silent (-), which reads back as note 0 in pattern 2, while bass
  // plays long's G-1.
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
  // ["C-2", 4] is 1 + 4 = 5 rows against the 4 of up and down at positions 0 to 2. Dropping one
  // order entry gives bass 3 positions to lead's 4. With bass's last entry '-', both sequences are
  // silent at position 3. A bare "C-4" is one cell where lead has a note column and a control
  // column.
  const Case cases[] = {
      {"positions of unequal length", "low: [\"C-2\", 3]", "low: [\"C-2\", 4]",
       "s.yaml:26:7: pattern 'low' of track 'bass' has 5 rows where the other patterns have 4 "
       "(positions 0, 1 and 2), as pattern 'up' of track 'lead' does; the patterns at one "
       "position must be equally long"},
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
    // any_of, because a broken per-track song may give further messages; only the located one is
    // pinned.
    EXPECT_TRUE(std::any_of(got.messages.begin(), got.messages.end(), [&](const std::string& m) {
      return m.rfind(c.expected, 0) == 0;
    })) << first(got.messages);
  }
}

// A pattern of another length than the others at its positions is the one mistake, whichever
// track holds it: one message, at the pattern, naming the positions and the length expected.
TEST(PerTrack, APatternOfTheWrongLengthIsBlamedOnceWhereverItIs) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* expected;
  };
  // Dropping up's last 1 leaves it 3 rows at positions 0 and 2, where low has 4. low with 2 is 3
  // rows at positions 0 to 2, where up and down have 4. Either way the single message names the
  // short pattern, not the longer ones around it.
  const Case cases[] = {
      {"the first track's", "up: [\"C-4 .\", 1, \"E-4 .\", 1]", "up: [\"C-4 .\", 1, \"E-4 .\"]",
       "s.yaml:21:7: pattern 'up' of track 'lead' has 3 rows where the other patterns have 4 "
       "(positions 0 and 2), as pattern 'low' of track 'bass' does; the patterns at one position "
       "must be equally long"},
      {"the last track's", "low: [\"C-2\", 3]", "low: [\"C-2\", 2]",
       "s.yaml:26:7: pattern 'low' of track 'bass' has 3 rows where the other patterns have 4 "
       "(positions 0, 1 and 2), as pattern 'up' of track 'lead' does;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compiled got = compile(replaced(kPerTrack, c.from, c.to));
    EXPECT_FALSE(got.ok);
    ASSERT_EQ(got.messages.size(), 1u) << first(got.messages);
    EXPECT_EQ(got.messages[0].rfind(c.expected, 0), 0u) << got.messages[0];
  }
}

// Adding a pattern that bass's order never plays still compiles, with exactly one warning at the
// pattern's own line, 27.
TEST(PerTrack, AnUnusedPatternWarns) {
  const Compiled got =
      compile(replaced(kPerTrack, "      long:", "      spare: [\"C-2\"]\n      long:"));
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.messages.size(), 1u);
  EXPECT_EQ(got.messages[0],
            "s.yaml:27:7: warning: pattern 'spare' of track 'bass' is not in the track's order; "
            "play it or remove it to silence this");
}

// The per-track tutorial must take at most a third of the combined file's lines. Both must compile
// without a message to the same stream of 4 tracks.
TEST(PerTrack, TheTutorialSongIsAThirdOfItsCombinedFormAndTheSameStream) {
  const fs::path dir = fs::path(CORV_SOURCE_DIR) / "songs/examples";
  const std::string perTrack = readText(dir / "tutorial.yaml");
  const std::string combined = readText(dir / "tutorial_combined.yaml");
  ASSERT_FALSE(perTrack.empty());
  // Lines are counted as newline characters, so a last line without one is not counted.
  const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_LE(3 * lines(perTrack), lines(combined));
  const Compiled a = compile(perTrack);
  const Compiled b = compile(combined);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(a.messages.empty() && b.messages.empty());
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(valueOrFail(decodeSong(a.bytes)).tracks.size(), 4u);
}

// ---- dump --per-track ----

TEST(PerTrackDump, GivesBackTheCarriedAndExampleSongs) {
  // Each listed song is dumped per track. The text must have a sequences section and compile back
  // to the very bytes it came from.
  const fs::path songs = fs::path(CORV_SOURCE_DIR) / "songs";
  for (const fs::path& p : {songs / "corvalune.yaml", songs / "examples/minimal.yaml",
                            songs / "examples/tutorial.yaml"}) {
    SCOPED_TRACE(p.string());
    const Compiled song = compile(readText(p));
    ASSERT_TRUE(song.ok);
    // The dump takes both the decoded description and the stream's bytes.
    auto text = dumpSongPerTrack(valueOrFail(decodeSong(song.bytes)), song.bytes);
    ASSERT_TRUE(text.ok()) << text.status().toString();
    EXPECT_NE(text->find("\nsequences:\n"), std::string::npos);
    EXPECT_EQ(compile(*text).bytes, song.bytes);
  }
}

TEST(PerTrackDump, IsExactOrSaysWhyNot) {
  int exact = 0;
  // Songs from generator seeds 1 to 100 either dump per track exactly, recompiling to the same
  // bytes, or refuse with a message pointing to the plain dump. At least one seed must dump
  // exactly, so the exact path is exercised.
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<uint8_t> bytes = encodeSong(fixture::SongGenerator(seed).song());
    auto text = dumpSongPerTrack(valueOrFail(decodeSong(bytes)), bytes);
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
  SongDescription s = valueOrFail(decodeSong(compile(kBase).bytes));
  // Order {1, 0} plays pattern 1 first. The per-track form numbers combinations by first play, so
  // pattern 1 cannot keep its number, and the dump must refuse and name the position.
  s.orderList = {1, 0};
  // The edited description is encoded again, so the dump sees bytes that match it.
  auto text = dumpSongPerTrack(s, encodeSong(s));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.status().message().rfind("order position 0 plays pattern 1 before pattern 0", 0),
            0u);
}

// ---- inputs told by content ----

TEST(InputKinds, TheBytesDecideAndTheExtensionOnlyBreaksATie) {
  // inputKind decides by content first. A RIFF/WAVE header is a WAV even when named .yaml, a
  // compiled stream is a stream under any name, and song text is a song under .bin. Where the
  // bytes do not settle it, the extension does: 'song: ' followed by control bytes under .yml
  // gives Song, and three bare bytes under .bin give Stream.
  const std::vector<uint8_t> stream = compile(kBase).bytes;
  // Copies characters into a byte vector. The string_view literals carry explicit lengths because
  // they contain NUL bytes, which would otherwise end them early.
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
  // Control bytes, DEL and tab become a backslash, x and two upper-case hex digits, while
  // printable text and the two UTF-8 bytes of é pass unchanged. The compile below must show a note
  // cell's control bytes escaped the same way.
  EXPECT_EQ(escapeControlBytes("bad note cell '\x01\x1b[2J\x7f' \t\xc3\xa9"),
            "bad note cell '\\x01\\x1B[2J\\x7F' \\x09\xc3\xa9");
  const Compiled got = compile(replaced(kBase, "C-4 2:0", "C\x02\x03 2:0"));
  ASSERT_FALSE(got.messages.empty());
  EXPECT_EQ(got.messages.front().rfind("s.yaml:33:9: bad note cell 'C\\x02\\x03'", 0), 0u)
      << first(got.messages);
}

}  // namespace
}  // namespace corv::songtool
