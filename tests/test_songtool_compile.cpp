// The song compiler: mistakes reported at their exact place with no output written, and parameter
// values converted from their units at the ends of their ranges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/modules/delay_lines.h"
#include "engine/modules/dynamics.h"
#include "engine/modules/envelope.h"
#include "engine/modules/equalizer.h"
#include "engine/modules/filter.h"
#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/reverb.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"
#include "engine/song/stream_codec.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

// Reads the whole file through a text-mode stream. It is used for the YAML fixture, the generated
// C++ and the "earlier" marker file, none of which is compared byte for byte as binary data.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every expected "line:column" in the mistakes test points into this fixture as it stands. Editing
// the fixture shifts those positions, and it can also remove the snippets that the edits search
// for.
const fs::path kSmall = fs::path(CORV_SOURCE_DIR) / "tests/fixtures/songtool/small.yaml";

// Each test gets a fresh directory under the system temp directory, named with the process id so
// that test binaries running at the same time do not collide. TearDown removes the directory with
// everything in it. The file count in the mistakes test relies on the directory starting empty.
class CompileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("songtool_compile_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Compiles the fixture to a binary stream, then decodes it with decodeSong. This checks that what
// the compiler writes is what the engine's decoder reads back, field by field.
TEST_F(CompileFiles, FixtureCompilesToAStreamTheDecoderAccepts) {
  const fs::path out = dir_ / "small.bin";
  std::ostringstream err;
  // compileCommand returns 0 on success and writes its diagnostics to `err`. An empty `err`
  // afterwards also means the fixture raises no warnings.
  ASSERT_EQ(compileCommand(kSmall.string(), out.string(), CompileFormat::Binary, err), 0)
      << err.str();
  EXPECT_EQ(err.str(), "");
  std::ifstream in(out, std::ios::binary);
  // The extra parentheses around the first iterator keep this a variable definition rather than a
  // function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  const auto decoded = decodeSong(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.status().toString();
  const SongDescription& song = *decoded;
  ASSERT_EQ(song.tracks.size(), 2u);
  EXPECT_EQ(song.masterTrack, 1);
  EXPECT_EQ(song.orderList, (std::vector<uint8_t>{0, 1}));
  // The filter's cutoff is params[1]. Its raw 2000 matches "2000 Hz", as rawToText shows further
  // down, and its key, low and high come from the fixture's automation entry for that parameter.
  const ModuleDesc& filter = song.tracks[0].instrument.modules[3];
  EXPECT_EQ(filter.kind, KIND_FILTER);
  EXPECT_EQ(filter.params[1].raw, 2000u);
  EXPECT_EQ(filter.params[1].key, 3);
  EXPECT_EQ(filter.params[1].low, 200);
  EXPECT_EQ(filter.params[1].high, 5000);
  // Resonance has no automation entry: key -1 matches no lane.
  EXPECT_EQ(filter.params[2].key, -1);
  EXPECT_EQ(filter.params[2].low, 0);
  EXPECT_EQ(filter.params[2].high, 0);
  // Links hold module indices within the instrument. As the "root as an input" diagnostic states,
  // link 0 means unconnected, so no module can link to the root.
  EXPECT_EQ(filter.links[0], 2);
  EXPECT_EQ(song.patterns[0].note(0, 1, 0), 53);  // E-4
  EXPECT_EQ(song.patterns[0].control(0, 0, 2).value, 255);
  EXPECT_EQ(song.patterns[1].control(0, 0, 0).type, 10);
  EXPECT_EQ(song.patterns[1].control(0, 0, 0).value, 0);  // table 'up'
  ASSERT_EQ(song.tables.size(), 1u);
  EXPECT_EQ(song.tables[0].stepCount, 3);
  EXPECT_EQ(song.tables[0].rows[0][2].semitone, 7);
}

// One mistake is one textual edit: the first occurrence of `find` in the fixture is replaced by
// `replace`, and the compile must then fail with `expected` as its first line.
struct Mistake {
  const char* name;
  std::string find;
  std::string replace;
  const char* expected;  // "line:column: message" of the first diagnostic
};

// Builds n extra track entries followed by "patterns:\n". Replacing the fixture's "patterns:\n"
// with this string appends the entries to the end of the track list. With the fixture's 2 tracks
// and n = 31 that makes 33, one beyond the limit of 32.
std::string extraTracks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "  - name: x" + std::to_string(i) + "\n";
  return s + "patterns:\n";
}

TEST_F(CompileFiles, MistakesAreReportedWhereTheyAreAndNothingIsWritten) {
  const std::vector<Mistake> mistakes = {
      {"unknown kind", "kind: Oscillator", "kind: Oscilator",
       "20:17: unknown kind 'Oscilator' (did you mean 'Oscillator'?)"},
      {"unknown parameter", "params: {shape: 2}", "params: {shap: 2}",
       "21:20: unknown parameter 'shap' of Oscillator (did you mean 'shape'?)"},
      {"unknown input", "inputs: {frequency: pitch}", "inputs: {freq: pitch}",
       "22:20: unknown input 'freq' of Oscillator (expected one of: frequency, width)"},
      {"value out of range", "cutoff: 2000 Hz", "cutoff: 12000 Hz",
       "25:28: Filter.cutoff: value 12000 Hz is outside the range 0 Hz..10000 Hz"},
      {"value just beyond the range", "resonance: 10}", "resonance: 99.5}",
       "25:48: Filter.resonance: value 99.5 is outside the range 0..99"},
      {"unit that does not apply", "low: 200 Hz", "low: 200 s",
       "28:35: Filter.cutoff low: unit 's' does not apply to this parameter (unit: Hz; kHz "
       "accepted); "
       "write e.g. '200 Hz'"},
      {"missing link target", "inputs: {input: osc}", "inputs: {input: oscc}",
       "26:27: input 'input' names a missing module 'oscc' (did you mean 'osc'?)"},
      {"root as an input", "inputs: {left: filt, right: filt}", "inputs: {left: out, right: filt}",
       "16:26: the root module 'out' cannot be an input (link 0 means unconnected)"},
      {"duplicate module name", "- name: r\n", "- name: l\n",
       "39:17: duplicate module name 'l' in track 'mix'"},
      {"too many tracks", "patterns:\n", extraTracks(31), "72:5: too many tracks: 33 (at most 32)"},
      {"too many control columns", "controls: [3]", "controls: [3, 1, 2, 3, 4, 5, 6, 7, 8]",
       "10:15: too many control columns: 9 (at most 8)"},
      {"bad note cell", "C-4 E-4 2:0", "C-4 H-4 2:0",
       "47:13: bad note cell 'H-4' (expected a note C-0..B-7 such as C-4, F#3, Db3 or f3, '...', "
       "OFF, CUT or #N)"},
      {"bad control cell", "OFF OFF 2:255", "OFF OFF 2:256",
       "49:17: bad control value in '2:256' (expected 0..255)"},
      {"missing cell", "OFF OFF 2:255", "OFF OFF",
       "49:16: pattern 'a', track 'lead': row 2 has 2 cells; the track has 2 note and 1 control "
       "columns"},
      {"ticks per row 0", "OFF OFF 2:255", "OFF OFF 7:0",
       "49:17: '7:0' would set ticks per row to 0 (expected 7:1..7:255)"},
      {"more lines than rows", "rows: 4", "rows: 0",
       "54:9: pattern 'b', track 'lead': line 1 is beyond the pattern's 0 rows"},
      {"unknown pattern in order", "order: [a, b]", "order: [a, c]",
       "6:14: unknown pattern 'c' in order (did you mean 'a'?)"},
      {"unknown step table", "10:up", "10:upp",
       "54:17: unknown step table 'upp' in '10:upp' (did you mean 'up'?)"},
      {"held index beyond the list", "\"0 0:4 0:7\"", "\"0 0:4 12:7\"",
       "59:16: bad step '12:7': held-note index 12 is outside 0..11 (expected "
       "held[:semitone[:octave]], "
       "REST or OFF)"},
      {"unknown master", "master: mix", "master: mixx",
       "5:11: unknown master track 'mixx' (did you mean 'mix'?)"},
      {"volume beyond a byte", "volume: 200", "volume: 256", "11:13: volume 256 is outside 0..255"},
      {"misspelt key", "note_columns: 2", "note_colums: 2",
       "9:5: unknown key 'note_colums' in track 'lead' (did you mean 'note_columns'?)"},
      {"YAML syntax", "order: [a, b]", "order: [a, b",
       "6:10: YAML syntax: the '[' opened on line 6, column 10 is never closed: line 7 starts a "
       "new "
       "entry; close it with ']' where it ends (YAML parser: end of sequence flow not found)"},
  };
  const std::string base = readText(kSmall);
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    // Only the first match is edited. If a snippet is missing, ASSERT_NE stops the whole test
    // rather than checking an unedited file.
    const size_t at = base.find(m.find);
    ASSERT_NE(at, std::string::npos);
    std::string text = base;
    text.replace(at, m.find.size(), m.replace);
    const fs::path song = dir_ / "song.yaml";
    const fs::path out = dir_ / "song.bin";
    // The same song path is reused in every iteration, overwriting the previous mistake. Because
    // no compile may succeed, song.bin never exists between iterations.
    std::ofstream(song) << text;
    std::ostringstream err;
    EXPECT_NE(compileCommand(song.string(), out.string(), CompileFormat::Binary, err), 0);
    // Only the first diagnostic line is compared, since one mistake can cause further errors. The
    // compiler prefixes each message with the path it was given, then a colon.
    const std::string first = err.str().substr(0, err.str().find('\n'));
    EXPECT_EQ(first, song.string() + ":" + m.expected);
    EXPECT_FALSE(fs::exists(out));
    // Nothing else is left in the directory either (no temporary file).
    size_t files = 0;
    // The loop only counts entries. A count of 1 means song.yaml alone remains, with no output and
    // no temporary file.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1u);
  }
}

// The compile of "song: {}" fails, as the test asserts, and the file already at the output path
// must keep its exact contents. The output is therefore not truncated before the compile is known
// to succeed.
TEST_F(CompileFiles, AFailedCompileKeepsAnEarlierOutputUntouched) {
  const fs::path out = dir_ / "song.bin";
  std::ofstream(out) << "earlier";
  const fs::path song = dir_ / "song.yaml";
  std::ofstream(song) << "song: {}\n";
  std::ostringstream err;
  EXPECT_NE(compileCommand(song.string(), out.string(), CompileFormat::Binary, err), 0);
  EXPECT_EQ(readText(out), "earlier");
}

TEST(SongCompiler, WarnsButCompilesARootThatIsNotAnOutputAndARawBeyondTheRange) {
  std::string text = readText(kSmall);
  // A fatal ASSERT inside a lambda returns only from the lambda, so a missing snippet is reported
  // but the test goes on with the text unchanged.
  const auto replace = [&](const std::string& from, const std::string& to) {
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  };
  // The root becomes a Mixer, which compiles with only a warning. The track then plays the root's
  // output buffer as stereo frames.
  replace("          kind: Output\n          inputs: {left: l, right: r}",
          "          kind: Mixer\n          params: {gain0: 1, gain1: 1}\n"
          "          inputs: {in0: l, in1: r}");
  // The {raw: N} form bypasses unit conversion. 12 lies outside 0..9, so it is warned about but
  // stored unchanged, as the final check shows.
  replace("params: {source: 8}", "params: {source: {raw: 12}}");
  Diagnostics diag("x.yaml");
  const auto song = compileSongText(text, diag);
  ASSERT_TRUE(song.ok()) << song.status().toString();
  ASSERT_EQ(diag.all().size(), 2u);
  EXPECT_EQ(
      diag.format(diag.all()[0]),
      "x.yaml:39:34: warning: BusInput.source: raw 12 lies outside the parameter's range 0..9");
  EXPECT_EQ(
      diag.format(diag.all()[1]),
      "x.yaml:34:17: warning: the root module of track 'mix' is not an Output: the track plays "
      "its output buffer as stereo frames");
  EXPECT_EQ(song->song.tracks[1].instrument.modules[1].params[0].raw, 12u);
}

// ---- Units ----

const ParamInfo& paramOf(uint32_t kind, const char* name) {
  // A linear search of the kind's parameter table by name. An unknown name throws, and gtest
  // reports that as a failure of the test that asked for it.
  for (const ParamInfo& p : kindInfo(kind)->params) {
    if (std::string(p.name) == name) return p;
  }
  throw std::runtime_error(name);
}
const ParamSpec& specOf(uint32_t kind, const char* name) { return paramOf(kind, name).spec; }

// %.17g prints enough digits for any double to read back to the same value. This way 1/44100 s
// reaches parseQuantity exactly, not rounded to a neighbouring step.
std::string exactText(double v, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g %s", v, unit);
  return buf;
}

struct UnitCase {
  uint32_t kind;
  const char* param;
  std::string text;
  uint32_t raw;
};

// Each case parses text in the parameter's unit, converts it to a raw and checks that raw.
// Whenever the raw has a text form, it also checks that the text parses back to the same raw.
TEST(Units, ValuesAtTheEndsOfRangesMapToTheirRaws) {
  // The cases imply these conversions. Constant value: raw = 2147483647 + 1000 × value, so 440
  // gives 2147483647 + 440000 and -2147483.647 gives 0. Delay time: raw = seconds × 44100 − 1, so
  // 250 ms gives 11025 − 1 = 11024. Compressor threshold: raw = dB + 60.
  const std::vector<UnitCase> cases = {
      {KIND_FILTER, "cutoff", "0 Hz", 0},
      {KIND_FILTER, "cutoff", "10000 Hz", 10000},
      {KIND_FILTER, "cutoff", "10 kHz", 10000},
      {KIND_FILTER, "cutoff_mod_depth", "-10000", 0},
      {KIND_DELAY, "time", exactText(1.0 / 44100.0, "s"), 0},
      {KIND_DELAY, "time", exactText(16384.0 / 44100.0, "s"), 16383},
      {KIND_DELAY, "time", "250 ms", 11024},
      {KIND_COMPRESSOR, "threshold", "-60 dB", 0},
      {KIND_COMPRESSOR, "threshold", "0 dB", 60},
      {KIND_COMPRESSOR, "attack", "10 ms", 127},
      {KIND_COMPRESSOR, "release", "0.256 s", 255},
      {KIND_CONSTANT, "value", "440", 2147483647u + 440000u},
      {KIND_CONSTANT, "value", "0", 2147483647u},
      {KIND_CONSTANT, "value", "-2147483.647", 0},
      {KIND_CONSTANT, "value", "2147483.647", 4294967294u},
      {KIND_ENVELOPE, "attack", "10 ms", 1},
      {KIND_ENVELOPE, "sustain", "-6.0206 dB", 50},
      {KIND_ENVELOPE, "sustain", "100%", 100},
      {KIND_ENVELOPE, "attack_curve", "-1.6", 0},
      {KIND_EQUALIZER, "gain0", "-24 dB", 0},
      {KIND_EQUALIZER, "gain7", "24 dB", 30},
      {KIND_MIXER, "gain0", "0 dB", 64},
      {KIND_REVERB, "comb_feedback", "1", 63},
      {KIND_COMB, "feedback", "1", 255},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " " + c.text);
    const ParamSpec& spec = specOf(c.kind, c.param);
    const Unit unit = paramOf(c.kind, c.param).unit;
    // The text is read in the parameter's unit, with accepted variants scaled: "10 kHz" becomes
    // 10000 for a Hz parameter, and "250 ms" becomes 0.25 for a seconds parameter.
    const auto value = parseQuantity(c.text, unit);
    ASSERT_TRUE(value.ok()) << value.status().toString();
    const auto r = valueToRaw(*value, spec, unit);
    ASSERT_TRUE(r.ok()) << r.status().toString();
    EXPECT_EQ(r->raw, c.raw);
    // The dump's text of that raw reads back to it.
    if (auto text = rawToText(c.raw, spec, unit)) {
      const auto back = parseQuantity(*text, unit);
      ASSERT_TRUE(back.ok()) << *text;
      const auto again = valueToRaw(*back, spec, unit);
      ASSERT_TRUE(again.ok()) << *text;
      EXPECT_EQ(again->raw, c.raw) << *text;
    }
  }
}

TEST(Units, TheDumpPrintsExactValuesInTheirUnitAndRawOtherwise) {
  EXPECT_EQ(rawToText(2000, specOf(KIND_FILTER, "cutoff"), Unit::Hertz), "2000 Hz");
  EXPECT_EQ(rawToText(0, specOf(KIND_COMPRESSOR, "threshold"), Unit::Decibel), "-60 dB");
  EXPECT_EQ(rawToText(30, specOf(KIND_ENVELOPE, "sustain"), Unit::Gain), "0.3");
  EXPECT_EQ(rawToText(11024, specOf(KIND_DELAY, "time"), Unit::Seconds), "0.25 s");
  EXPECT_EQ(rawToText(2147483647u + 440000u, specOf(KIND_CONSTANT, "value"), Unit::Plain), "440");
  // Beyond the range (a raw the field can hold but the parameter does not mean): no value text.
  EXPECT_EQ(rawToText(3, specOf(KIND_FILTER, "type"), Unit::Plain), std::nullopt);
  EXPECT_EQ(rawToText(0xFFFFFFFFu, specOf(KIND_CONSTANT, "value"), Unit::Plain), std::nullopt);
}

// Envelope sustain is a gain in steps of 0.01 (raw = gain × 100). -6 dB is 0.501187…, which gives
// 50.12 steps and rounds to raw 50 with a note. 0.506 gives 50.6, which rounds to 51.
TEST(Units, OffGridValuesRoundToTheNearestStepAndOutOfRangeOnesAreRefused) {
  const ParamSpec& sustain = specOf(KIND_ENVELOPE, "sustain");
  // The fourth argument is the text as the user wrote it. The note quotes it ahead of the
  // converted gain.
  auto r = valueToRaw(std::pow(10.0, -6.0 / 20.0), sustain, Unit::Gain, "-6 dB");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->rounded);
  EXPECT_EQ(r->raw, 50u);
  EXPECT_EQ(
      r->note,
      "value -6 dB (0.501187234) lies between two steps of 0.01; it is stored as the nearest, "
      "0.5; write 0.5 to silence this");
  r = valueToRaw(0.506, sustain, Unit::Gain);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->rounded);
  EXPECT_EQ(r->raw, 51u);
  r = valueToRaw(0.5001, sustain, Unit::Gain);  // within 1% of a step: on the grid
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->rounded);
  EXPECT_EQ(r->raw, 50u);
  // Beyond the range (the error a range hint may follow), and not a number at all (no hint).
  struct Refusal {
    double value;
    const char* message;
    bool beyond;
  };
  // 1.004 gives 100.4 steps, and its nearest step, 100, is the last valid one. It is still refused
  // because the value itself lies beyond 1.
  const Refusal refusals[] = {
      {1.5, "value 1.5 is outside the range 0..1", true},
      {1.004, "value 1.004 is outside the range 0..1", true},  // nearest the last step, beyond it
      {-0.2, "value -0.2 is outside the range 0..1", true},
      {std::numeric_limits<double>::infinity(), "value inf is not a finite number", false},
  };
  for (const Refusal& c : refusals) {
    const auto refused = valueToRaw(c.value, sustain, Unit::Gain);
    EXPECT_EQ(refused.status().toString(), c.message);
    // beyondRange holds for finite values outside the range. It does not hold for infinity, which
    // is refused as not finite and gets no range hint.
    EXPECT_EQ(beyondRange(c.value, sustain), c.beyond) << c.message;
  }
  EXPECT_FALSE(beyondRange(0.5, sustain));
  EXPECT_EQ(parseQuantity("3 furlongs", Unit::Hertz).status().toString(),
            "unknown unit 'furlongs' (known: Hz, kHz, s, ms, dB, %)");
  EXPECT_EQ(parseQuantity("fast", Unit::Plain).status().toString(), "'fast' is not a number");
}

// Choice parameters accept a name in any case, and paramValueText gives back a name that choiceRaw
// maps to the same raw.
TEST(Units, ChoiceValuesAreNamedOrNumberedAndDumpedByName) {
  const std::vector<UnitCase> cases = {
      {KIND_OSCILLATOR, "shape", "saw", 2},
      {KIND_OSCILLATOR, "shape", "Pulse", 3},  // names match whatever the case
      {KIND_OSCILLATOR, "harmonic_limit", "unlimited", 0},
      {KIND_EQUALIZER, "type3", "off", 0},  // the first value of a range from -1
      {KIND_EQUALIZER, "type0", "undesigned6", 7},
      {KIND_PITCH, "mode", "hundreds", 6},
      {KIND_BUS_INPUT, "source", "mix_right", 9},
      {KIND_SAMPLER, "note", "a#", 10},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(std::string(c.param) + " " + c.text);
    const ParamInfo& p = paramOf(c.kind, c.param);
    // choiceRaw maps names only. Plain numbers and non-choice parameters give nullopt, leaving
    // them to the unit path.
    EXPECT_EQ(choiceRaw(c.text, p), c.raw);
    const auto text = paramValueText(c.raw, p);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(choiceRaw(*text, p), c.raw);
  }
  const ParamInfo& shape = paramOf(KIND_OSCILLATOR, "shape");
  EXPECT_EQ(choiceRaw("2", shape), std::nullopt);  // numbers go through the units
  EXPECT_EQ(choiceRaw("sawtooth", shape), std::nullopt);
  EXPECT_EQ(paramValueText(4, shape), std::nullopt);  // beyond the range: written raw
  EXPECT_EQ(choiceRaw("saw", paramOf(KIND_FILTER, "cutoff")), std::nullopt);
  EXPECT_EQ(paramValueText(2000, paramOf(KIND_FILTER, "cutoff")), "2000 Hz");
}

// Writing a choice by name and by number must produce identical stream bytes. An unknown name must
// fail with a message listing the numbered values.
TEST(SongCompiler, ChoiceValuesCompileByNameOrNumberToTheSameBytes) {
  const std::string text = readText(kSmall);
  Diagnostics numbered("x.yaml");
  const auto a = compileSongText(text, numbered);
  ASSERT_TRUE(a.ok()) << a.status().toString();
  std::string named = text;
  // 18 is the length of "params: {shape: 2}", so exactly that snippet is replaced. The same length
  // is used for the "sawtooth" edit below.
  named.replace(named.find("params: {shape: 2}"), 18, "params: {shape: saw}");
  Diagnostics diag("x.yaml");
  const auto b = compileSongText(named, diag);
  ASSERT_TRUE(b.ok()) << b.status().toString();
  EXPECT_EQ(a->bytes, b->bytes);

  std::string wrong = text;
  wrong.replace(wrong.find("params: {shape: 2}"), 18, "params: {shape: sawtooth}");
  Diagnostics bad("x.yaml");
  const auto refused = compileSongText(wrong, bad);
  ASSERT_FALSE(refused.ok());
  std::ostringstream messages;
  bad.print(messages);
  EXPECT_NE(messages.str().find("Oscillator.shape: 'sawtooth' is not a number; values: 0 sine, 1 "
                                "triangle, 2 saw, 3 pulse"),
            std::string::npos)
      << messages.str();
  // The Result's error is the first of the errors printed, with its position.
  ASSERT_FALSE(bad.all().empty());
  // The failed Result carries the first recorded diagnostic, formatted the same way, along with
  // its file and a line number above 0.
  EXPECT_EQ(refused.status().toString(), bad.format(bad.all()[0]));
  EXPECT_EQ(refused.status().position().file, "x.yaml");
  EXPECT_GT(refused.status().position().line, 0);
}

TEST(SongCompiler, TrackVolumeTakesAByteOrAPercentage) {
  std::string text = readText(kSmall);
  // 11 is the length of "volume: 200". Track 0 gets 50%, and track 1, which has no volume entry,
  // keeps the default.
  text.replace(text.find("volume: 200"), 11, "volume: 50%");
  Diagnostics diag("x.yaml");
  const auto song = compileSongText(text, diag);
  ASSERT_TRUE(song.ok()) << song.status().toString();
  EXPECT_EQ(song->song.tracks[0].volume, 128);  // 127.5 rounds to the nearest byte
  EXPECT_EQ(song->song.tracks[1].volume, 255);  // the default
}

// The C++ format writes the stream as a byte array behind an embeddedSong() accessor. Its declared
// size must equal the binary stream's size, and its first values must be the stream's first bytes.
TEST_F(CompileFiles, TheCppFormatEmbedsTheStreamBytes) {
  const fs::path out = dir_ / "song.cpp";
  std::ostringstream err;
  ASSERT_EQ(compileCommand(kSmall.string(), out.string(), CompileFormat::Cpp, err), 0) << err.str();
  const std::string text = readText(out);
  EXPECT_NE(text.find("std::span<const uint8_t> embeddedSong()"), std::string::npos);
  Diagnostics diag("x");
  // The song is compiled again in memory to learn the stream's length. The array in the generated
  // text must declare that same size.
  const auto song = compileSongFile(kSmall.string(), diag);
  ASSERT_TRUE(song.ok()) << song.status().toString();
  // The array holds the bytes in order: check its size and first bytes (the header).
  EXPECT_NE(text.find("kSong[" + std::to_string(song->bytes.size()) + "] = {\n  4, 4, 2, 2, 1,"),
            std::string::npos);
}

}  // namespace
}  // namespace corv::songtool
