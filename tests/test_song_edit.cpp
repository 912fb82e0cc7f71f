// The song text editor on small songs written in every style the format allows: each edit must
// change exactly the lines it names (the expected text is stated whole) and the compiled song
// exactly as it intends, position by position; edits with an inverse give the text back byte for
// byte; what cannot be done is refused with a message that names it and its place.
#include <gtest/gtest.h>

#include <functional>

#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "tests/fixtures/song_edit_check.h"
#include "tools/songtool/edit/song_edit.h"
#include "tools/songtool/edit/value_text.h"

namespace corv::songtool::edit {
namespace {

using namespace testing_support;

// Combined fixture: one order list for the song, and patterns that hold a grid or list per track,
// with the anchors &env and &walk each repeated by one alias. Verse plays at order positions 0 and
// 2, chorus at 1 and intro at 3, so a verse edit changes positions 0 and 2 of Played. Module order
// fixes the indices the tests use: lead has out 0, pitch 1, osc 2, env 3, amp 4, filt 5; bass has
// the same with drive at 5; mix has out 0, l 1, r 2.
const std::string kCombined = R"(# Combined form: comments, an anchor, flow and block styles.
song:
  ticks_per_row: 6
  rows_per_beat: 4
  master: mix
  order: [verse, chorus, verse, intro]   # four positions

step_tables:
  - name: up
    steps_per_beat: 4
    voices: ["0 0:12"]

tracks:
  - name: lead
    note_columns: 2
    controls: [3, none]
    volume: 80%
    instrument:
      modules:
        - name: out             # the root
          kind: Output
          inputs: {left: filt, right: filt}
        - name: pitch
          kind: VoicePitch
        - name: osc
          kind: Oscillator
          params:
            shape: saw          # block params
            harmonic_limit: 4
          inputs: {frequency: pitch}
        - &env {name: env, kind: Envelope, params: {attack: 10 ms, sustain: 50%, time_scale: 1}}
        - name: amp
          kind: Multiply
          inputs: {a: osc, b: env}
        - name: filt
          kind: Filter
          params: {type: lowpass, cutoff: 2 kHz, resonance: 20, cutoff_mod_depth: {raw: 12}}
          inputs: {input: amp}
          automation:
            cutoff: {key: 3, low: 200 Hz, high: 5 kHz}
  - name: bass
    note_columns: 1
    volume: 200
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: drive, right: drive}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, params: {shape: pulse}, inputs: {frequency: pitch}}
        - *env
        - {name: amp, kind: Multiply, inputs: {a: osc, b: env}}
        - {name: drive, kind: Distortion, params: {curve: arctangent, gain: -6.0206 dB}, inputs: {input: amp}}
  - name: mix
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: l, right: r}}
        - {name: l, kind: BusInput, params: {source: mix_left}}
        - {name: r, kind: BusInput, params: {source: mix_right}}

patterns:
  verse:
    rows: 8
    tracks:
      lead: |
        C-4 ...  2:0   .
        ... ...  .     .
        E-4 G-4  .     10:up
        OFF OFF  2:255 .
      bass: &walk
        - "C-2"
        - 3
        - "G-1"
  chorus:
    rows: 8
    tracks:
      bass: *walk
  intro:
    rows: 4
    tracks:
      lead: |
        A-3 C-4  1:10  .
        ... B-3  .     .
        OFF ...  2:90  .
      mix: ["C-4", 3]
)";

// Per-track fixture: each track has its own patterns and order list, and a bare number counts
// empty rows. So beat is C-2, three empty rows, D-2 1:40 and three more, 8 rows in all. Position 0
// plays beat beside chord, 1 plays beat beside again (an alias of chord), and 2 plays fill beside
// long. mix has no sequence, and short (4 rows) is played nowhere.
const std::string kPerTrack =
    R"(# Per-track form: blocks with counts, lists, a fixed length, lines repeated by an alias.
song:
  ticks_per_row: 6
  rows_per_beat: 4
  master: mix

tracks:
  - name: drums
    note_columns: 1
    controls: [none]
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: env, right: env}}
        - {name: env, kind: Envelope, params: {decay: 0.1 s, time_scale: 1}}
  - name: keys
    note_columns: 2
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: osc, right: osc}}
        - {name: pitch, kind: VoicePitch}
        - {name: osc, kind: Oscillator, inputs: {frequency: pitch}}
  - name: mix
    note_columns: 1
    instrument:
      modules:
        - {name: out, kind: Output, inputs: {left: l, right: r}}
        - {name: l, kind: BusInput, params: {source: mix_left}}
        - {name: r, kind: BusInput, params: {source: mix_right}}

sequences:
  drums:
    patterns:
      beat: |
        C-2 .
        3
        D-2 1:40
        3
      fill: ["C-2 .", 1, "C-2 .", "C-2 2:90", 4]
      short: ["C-2 .", 3]
    order: [beat, beat, fill]   # three positions
  keys:
    patterns:
      chord: &chord |
        C-3 E-3
        7
      again: *chord
      long: {rows: 8, lines: "A-3 C-4"}
    order: [chord, again, long]
)";

// Track indices of the fixtures.
constexpr int kLead = 0, kBass = 1, kMix = 2;
// kMix (2) also serves the per-track fixture, whose third track is mix as well.
constexpr int kDrums = 0, kKeys = 1;

using Change = std::function<void(SongDescription&, Played&)>;
// For edits such as renames and alias expansions, whose compiled song must play exactly as the old
// one.
const Change kSameSong = [](SongDescription&, Played&) {};

// Applies `edit` to `text`: the text must become `want` and the song what `change` makes of the
// old one. Returns the edited song.
SongText expectEdit(const std::string& text, const SongEdit& edit, const std::string& want,
                    const Change& change) {
  // The old text's compiled song is the baseline that the expected change is applied to.
  const SongText before = loaded(text);
  auto after = before.apply(edit);
  // On a refused edit the failure is recorded and the unedited text is returned, so callers that
  // go on editing the result still get a value.
  if (!after) {
    ADD_FAILURE() << after.status().toString();
    return before;
  }
  // The whole text is compared, so any change outside the lines the caller named fails here.
  EXPECT_EQ(after->text(), want);
  Played expected = playedOf(before.compiled().song);
  // The change receives the song description and all played positions, so it can alter parameters,
  // track settings or any position's cells.
  change(expected.rest, expected);
  // Compares what the edited song plays, position by position, with the expected result.
  EXPECT_TRUE(samePlayed(expected, playedOf(after->compiled().song)));
  return *after;
}

// `edit`, then `inverse`: the text comes back byte for byte.
void expectInverse(const std::string& text, const SongEdit& edit, const SongEdit& inverse) {
  auto once = loaded(text).apply(edit);
  ASSERT_TRUE(once) << once.status().toString();
  // Without this check, an edit that changed nothing would pass the round trip trivially.
  EXPECT_NE(once->text(), text);
  auto back = once->apply(inverse);
  ASSERT_TRUE(back) << back.status().toString();
  EXPECT_EQ(back->text(), text);
}

// The message of a refused edit ("" when it was made).
std::string refusal(const std::string& text, const SongEdit& edit) {
  auto after = loaded(text).apply(edit);
  // A successful edit yields an empty string, so a refusal test that finds the edit made sees no
  // message.
  return after ? std::string() : after.status().toString();
}

// Holds the text by reference, so each string must outlive the case list; the callers pass the
// fixtures or locals of the calling test.
struct Refused {
  const std::string& text;
  SongEdit edit;
  std::string message;  // a part of the message
};

void expectRefusals(const std::vector<Refused>& cases) {
  for (const Refused& r : cases) {
    const std::string message = refusal(r.text, r.edit);
    // Matched as a substring, so a case may name only the part of the message after the file
    // position, or only its start.
    EXPECT_NE(message.find(r.message), std::string::npos)
        << "expected: " << r.message << "\n     got: " << message;
  }
}

// The line holding `needle` replaced by `lines`; lines inserted after it; the line removed.
std::string replaceLine(const std::string& text, const std::string& needle,
                        const std::vector<std::string>& lines) {
  // lineWith gives the text line, counted from 1, that holds needle. withLines replaces count
  // lines from there, so a count of 1 replaces that line and an empty vector deletes it.
  return withLines(text, lineWith(text, needle), 1, lines);
}
std::string insertAfter(const std::string& text, const std::string& needle,
                        const std::vector<std::string>& lines) {
  // A count of 0 at the following line inserts the lines without removing any.
  return withLines(text, lineWith(text, needle) + 1, 0, lines);
}

// Played holds one PatternDesc per order position, so a pattern played at several positions must
// be changed at each position the caller lists.
Change notesAt(std::vector<int> positions, int t, int c, int r, uint8_t note) {
  return [=](SongDescription&, Played& p) {
    for (int i : positions) p.positions[i].setNote(t, c, r, note);
  };
}
Change controlsAt(std::vector<int> positions, int t, int c, int r, ControlCell cell) {
  return [=](SongDescription&, Played& p) {
    for (int i : positions) p.positions[i].setControl(t, c, r, cell);
  };
}

// Track t's rows of `p` from `row` on moved by `by` (+1: down, the last falls off; -1: up, an
// empty row comes in at the end), as a tracker's insert and delete do.
void shiftRows(PatternDesc& p, const TrackDesc& tr, int t, int row, int by) {
  // Rows are read from this copy because, when moving down, a row's source has already been
  // overwritten by the time it is read.
  const PatternDesc old = p;
  for (int r = row; r < p.rowCount; ++r) {
    const int from = r - by;
    // With row 1, by +1 and 8 rows, row 1 reads row 0, which lies before row, so it becomes empty;
    // row 7 reads row 6, and the old row 7 is lost. With row 2 and by -1, row 2 reads row 3, and
    // row 7 reads row 8, past the end, so it is empty.
    const bool inside = from >= row && from < p.rowCount;
    for (int c = 0; c < tr.noteColumns; ++c) p.setNote(t, c, r, inside ? old.note(t, c, from) : 0);
    // The track has one control column per control key, whatever the key's value.
    for (int c = 0; c < static_cast<int>(tr.controlKeys.size()); ++c)
      p.setControl(t, c, r, inside ? old.control(t, c, from) : ControlCell{});
  }
}

// ---- Cells ----

TEST(SongEditCells, ANoteOrControlInARowOfCellsKeepsTheColumnsAligned) {
  // Notes count from C-0 as 1, twelve to an octave: 37 is C-3, 49 is C-4 and 56 is G-4. 97 is
  // written OFF, and 0 writes an empty cell. Verse plays at positions 0 and 2, so both change.
  expectEdit(kCombined, SetNote{{"lead", "verse", 1, 1}, 37},
             replaceLine(kCombined, "        ... ...  .     .", {"        ... C-3  .     ."}),
             notesAt({0, 2}, kLead, 1, 1, 37));
  // A wider cell takes the padding after it; the last cell of a line has none.
  expectEdit(kCombined, SetControl{{"lead", "verse", 1, 0}, {2, 128}},
             replaceLine(kCombined, "        ... ...  .     .", {"        ... ...  2:128 ."}),
             controlsAt({0, 2}, kLead, 0, 1, {2, 128}));
  // A step table is selected by its name.
  expectEdit(kCombined, SetControl{{"lead", "verse", 3, 1}, {10, 0}},
             replaceLine(kCombined, "        OFF OFF  2:255 .", {"        OFF OFF  2:255 10:up"}),
             controlsAt({0, 2}, kLead, 1, 3, {10, 0}));
  // OFF replaces the G-4 of verse row 2, and note 56 writes that G-4 back, which must restore the
  // original bytes.
  expectInverse(kCombined, SetNote{{"lead", "verse", 2, 1}, 97},
                SetNote{{"lead", "verse", 2, 1}, 56});
}

// Verse has 8 rows, but the lead grid writes only rows 0..3, so row 6 needs rows 4 and 5 as empty
// lines before it. Chorus has no mix entry, so one is added as a literal block: row 0 empty and
// row 1 holding C-0, note 1.
TEST(SongEditCells, RowsPastTheLinesAreAddedInTheGridsStyle) {
  // The combined grid writes empty rows as rows of empty cells, aligned as its other rows.
  expectEdit(kCombined, SetNote{{"lead", "verse", 6, 0}, 97},
             insertAfter(kCombined, "        OFF OFF  2:255 .",
                         {"        ... ...  .     .", "        ... ...  .     .",
                          "        OFF ...  .     ."}),
             notesAt({0, 2}, kLead, 0, 6, 97));
  // A track the pattern does not name yet gets its lines.
  expectEdit(
      kCombined, SetNote{{"mix", "chorus", 1, 0}, 1},
      insertAfter(kCombined, "      bass: *walk", {"      mix: |", "        ...", "        C-0"}),
      notesAt({1}, kMix, 0, 1, 1));
}

TEST(SongEditCells, APatternWithoutTracksGetsThem) {
  // p is a flow mapping and q a block mapping, neither naming any track; p plays at position 0 and
  // q at position 1.
  const std::string bare =
      R"(song: {ticks_per_row: 6, rows_per_beat: 4, master: lead, order: [p, q]}
tracks:
  - {name: lead, note_columns: 1, instrument: {modules: [{name: out, kind: Output}]}}
patterns:
  p: {rows: 4}
  q:
    rows: 2
)";
  // The flow mapping gets a flow tracks map, with row 0 written as an empty cell before row 1's
  // C-4.
  expectEdit(
      bare, SetNote{{"lead", "p", 1, 0}, 49},
      replaceLine(bare, "  p: {rows: 4}", {R"(  p: {rows: 4, tracks: {lead: ["...", "C-4"]}})"}),
      notesAt({0}, 0, 0, 1, 49));
  // The block mapping gets block keys, and the track's rows go in a literal block.
  expectEdit(bare, SetNote{{"lead", "q", 0, 0}, 49},
             insertAfter(bare, "    rows: 2", {"    tracks:", "      lead: |", "        C-4"}),
             notesAt({1}, 0, 0, 0, 49));
}

TEST(SongEditCells, ACellInsideACountSplitsItAndClearingItJoinsItAgain) {
  // Lines count from 1, so d2 - 1 is the count 3 above D-2 (rows 1..3) and d2 + 1 is the count
  // after it (rows 5..7).
  const int d2 = lineWith(kPerTrack, "        D-2 1:40");  // rows 1..3 are the count above it
  // Row 2 is the middle of rows 1..3, so the count 3 becomes 1, the E-2 row (note 29), then 1.
  expectEdit(kPerTrack, SetNote{{"drums", "beat", 2, 0}, 29},
             withLines(kPerTrack, d2 - 1, 1, {"        1", "        E-2 .", "        1"}),
             notesAt({0, 1}, kDrums, 0, 2, 29));
  // Clearing row 2 again must merge the two counts of 1 and the row back into the single 3.
  expectInverse(kPerTrack, SetNote{{"drums", "beat", 2, 0}, 29},
                SetNote{{"drums", "beat", 2, 0}, 0});
  // The first and last rows of a count leave no count of 0 behind.
  expectEdit(kPerTrack, SetNote{{"drums", "beat", 1, 0}, 29},
             withLines(kPerTrack, d2 - 1, 1, {"        E-2 .", "        2"}),
             notesAt({0, 1}, kDrums, 0, 1, 29));
  // Row 7 is the last of the count after D-2, so 3 becomes 2 followed by the new row; the empty
  // note cell is written ... and the control {1, 5} as 1:5.
  expectEdit(kPerTrack, SetControl{{"drums", "beat", 7, 0}, {1, 5}},
             withLines(kPerTrack, d2 + 1, 1, {"        2", "        ... 1:5"}),
             controlsAt({0, 1}, kDrums, 0, 7, {1, 5}));
}

TEST(SongEditCells, ListsKeepTheirQuotingAndCounts) {
  // fill is C-2, one empty row, two C-2 rows, then 4 empty rows (rows 4..7). Setting row 5 to G-2
  // (note 32) splits that 4 into 1, the row, and 2. fill plays only at position 2.
  expectEdit(kPerTrack, SetNote{{"drums", "fill", 5, 0}, 32},
             replaceLine(kPerTrack, "      fill:",
                         {R"(      fill: ["C-2 .", 1, "C-2 .", "C-2 2:90", 1, "G-2 .", 2])"}),
             notesAt({2}, kDrums, 0, 5, 32));
  // Clearing row 5 must join 1, the row and 2 back into the trailing 4.
  expectInverse(kPerTrack, SetNote{{"drums", "fill", 5, 0}, 32},
                SetNote{{"drums", "fill", 5, 0}, 0});
  // A block list: the new line is quoted as its neighbours are.
  const std::string blockList =
      R"(song: {ticks_per_row: 6, rows_per_beat: 4, master: lead, order: [p]}
tracks:
  - {name: lead, note_columns: 2, controls: [none, none], instrument: {modules: [{name: out, kind: Output}]}}
patterns:
  p:
    rows: 4
    tracks:
      lead:
        - 'C-4 ... . .'
        - 2
)";
  // blockList's lead has two note and two control columns, and rows 1..2 are the count 2. Setting
  // row 2 turns it into 1 plus a new single-quoted row, with note 40 written D#3 in the second
  // column.
  expectEdit(blockList, SetNote{{"lead", "p", 2, 1}, 40},
             replaceLine(blockList, "        - 2", {"        - 1", "        - '... D#3 . .'"}),
             notesAt({0}, 0, 1, 2, 40));
}

// long has a fixed 8 rows, and its lines string holds row 0 only. Clearing column 1 (note 0) keeps
// the single string as "A-3 ...".
TEST(SongEditCells, AFixedLengthPatternWrittenAsOneString) {
  // Row 0 stays one string; a row after it turns the string into a list.
  expectEdit(kPerTrack, SetNote{{"keys", "long", 0, 1}, 0},
             replaceLine(kPerTrack, "      long:", {R"(      long: {rows: 8, lines: "A-3 ..."})"}),
             notesAt({2}, kKeys, 1, 0, 0));
  // Row 3 needs rows 1 and 2 between it and row 0, written as a count of 2; rows 4..7 stay implied
  // by rows: 8.
  expectEdit(kPerTrack, SetNote{{"keys", "long", 3, 0}, 97},
             replaceLine(kPerTrack, "      long:",
                         {R"(      long: {rows: 8, lines: ["A-3 C-4", 2, "OFF ..."]})"}),
             notesAt({2}, kKeys, 0, 3, 97));
}

TEST(SongEditCells, SeveralCellsOfAGridAtOnce) {
  // A paste: one patch, one compile.
  SetCells paste{"lead", "verse", {}};
  // As the expected texts show, a cell with no row or column set lands at row 0, column 0, and it
  // is a note cell unless control is set.
  paste.cells.resize(3);
  paste.cells[0].row = 1;
  paste.cells[0].note = 37;
  paste.cells[1].row = 1;
  paste.cells[1].column = 1;
  // With control set, the value goes to the lead's second control column, and table 0 is written
  // by its name as 10:up.
  paste.cells[1].control = true;
  paste.cells[1].value = {10, 0};
  // Row 5 lies past the grid's four lines, so rows 4 and 5 are appended in the same patch as the
  // row 1 change.
  paste.cells[2].row = 5;
  paste.cells[2].column = 1;
  paste.cells[2].note = 97;
  expectEdit(
      kCombined, paste,
      insertAfter(
          replaceLine(kCombined, "        ... ...  .     .", {"        C-3 ...  .     10:up"}),
          "        OFF OFF  2:255 .", {"        ... ...  .     .", "        ... OFF  .     ."}),
      [](SongDescription&, Played& p) {
        // Verse plays at positions 0 and 2, so all three cells change at both.
        for (int i : {0, 2}) {
          p.positions[i].setNote(kLead, 0, 1, 37);
          p.positions[i].setControl(kLead, 1, 1, {10, 0});
          p.positions[i].setNote(kLead, 1, 5, 97);
        }
      });
  // A selection transposed up a semitone.
  SetCells up{"drums", "beat", {}};
  up.cells.resize(2);
  // Beat's C-2 is note 25 and its D-2 note 27, so 26 and 28 raise each by a semitone to C#2 and
  // D#2. The second cell is row 4, after the count of 3.
  up.cells[0].note = 26;
  up.cells[1].row = 4;
  up.cells[1].note = 28;
  expectEdit(kPerTrack, up,
             replaceLine(replaceLine(kPerTrack, "        C-2 .", {"        C#2 ."}),
                         "        D-2 1:40", {"        D#2 1:40"}),
             [](SongDescription&, Played& p) {
               for (int i : {0, 1}) {
                 p.positions[i].setNote(kDrums, 0, 0, 26);
                 p.positions[i].setNote(kDrums, 0, 4, 28);
               }
             });
}

TEST(SongEditCells, CrLfLinesStayCrLfAfterAByteOrderMark) {
  // Every line break of the per-track fixture becomes CR LF.
  std::string crlf;
  for (char c : kPerTrack) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto edited = loaded(crlf).apply(SetNote{{"drums", "beat", 2, 0}, 29});
  ASSERT_TRUE(edited) << edited.status().toString();
  // Finds the count line before D-2; the 11 bytes replaced are eight spaces, the digit 3, and CR
  // LF.
  const size_t at = crlf.find("        3\r\n        D-2");
  std::string want = crlf;
  // The same split as in the LF case, with every inserted line ending in CR LF.
  want.replace(at, 11, "        1\r\n        E-2 .\r\n        1\r\n");
  EXPECT_EQ(edited->text(), want);
  // A byte order mark before it: the parser counts positions after it.
  const std::string bom = "\xEF\xBB\xBF";
  // The edit must land on the same line with the byte order mark in front, and the mark must be
  // kept in the output.
  auto marked = loaded(bom + crlf).apply(SetNote{{"drums", "beat", 2, 0}, 29});
  ASSERT_TRUE(marked) << marked.status().toString();
  EXPECT_EQ(marked->text(), bom + want);
}

TEST(SongEditCells, AnEditThatChangesNothingKeepsTheText) {
  // Verse row 0, column 0 holds C-4 (49) already, and beat row 1 is already empty inside its
  // count. The results are dereferenced unchecked because these edits must succeed.
  EXPECT_EQ(loaded(kCombined).apply(SetNote{{"lead", "verse", 0, 0}, 49})->text(), kCombined);
  EXPECT_EQ(loaded(kPerTrack).apply(SetNote{{"drums", "beat", 1, 0}, 0})->text(), kPerTrack);
}

TEST(SongEditCells, RefusalsNameWhatAndWhere) {
  // The text line of the &walk anchor, which the chorus refusal names.
  const std::string walk = std::to_string(lineWith(kCombined, "      bass: &walk"));
  // File positions read song.yaml:line:column, with the column counted from 1 at the node: 3 for
  // the key verse, 14 for *chord after "      again: ", and 13 for *walk after "      bass: ". A
  // typo gets the nearest known name as a suggestion, and 7:0 is refused only after the edited
  // text is compiled.
  expectRefusals({
      {kCombined, SetNote{{"leed", "verse", 0, 0}, 1},
       "unknown track 'leed' (did you mean 'lead'?)"},
      {kCombined, SetNote{{"lead", "vrese", 0, 0}, 1},
       "song.yaml:" + std::to_string(lineWith(kCombined, "  verse:")) +
           ":3: unknown pattern 'vrese' (did you mean 'verse'?)"},
      {kCombined, SetNote{{"bass", "verse", 0, 1}, 1},
       "track 'bass' has 1 note columns; column 1 is not one of them"},
      {kCombined, SetControl{{"mix", "verse", 0, 0}, {1, 1}}, "track 'mix' has 0 control columns"},
      {kCombined, SetNote{{"lead", "verse", 8, 0}, 1},
       "pattern 'verse' of track 'lead': row 8 is outside its 8 rows"},
      {kPerTrack, SetNote{{"drums", "chord", 0, 0}, 1}, "track 'drums' has no pattern 'chord'"},
      {kPerTrack, SetNote{{"keys", "chord", 1, 0}, 1},
       "pattern 'chord' of track 'keys' lies in the node anchored as &chord (line " +
           std::to_string(lineWith(kPerTrack, "&chord")) + "), which *chord repeats at line " +
           std::to_string(lineWith(kPerTrack, "*chord"))},
      {kPerTrack, SetNote{{"keys", "again", 1, 0}, 1},
       "song.yaml:" + std::to_string(lineWith(kPerTrack, "*chord")) +
           ":14: pattern 'again' of track 'keys' is written as *chord, which repeats the node "
           "anchored as &chord"},
      {kCombined, SetNote{{"bass", "chorus", 1, 0}, 1},
       "song.yaml:" + std::to_string(lineWith(kCombined, "*walk")) +
           ":13: pattern 'chorus' of track 'bass' is written as *walk, which repeats the node "
           "anchored as &walk (line " +
           walk + ")"},
      {kCombined, SetControl{{"lead", "verse", 0, 0}, {7, 0}},
       "the edit would leave the song invalid (line " +
           std::to_string(lineWith(kCombined, "C-4 ...  2:0")) +
           " of the edited text): '7:0' would set ticks per row to 0"},
  });
}

// ---- Rows ----

TEST(SongEditRows, InsertAndDeleteMoveTheCellsBelow) {
  // The lead's note column and control key counts, which shiftRows uses to move every cell of the
  // track.
  const TrackDesc lead = loaded(kCombined).compiled().song.tracks[kLead];
  // A new empty row goes after row 0's line. The pattern keeps its 8 rows, so row 7, which is past
  // the grid's lines and therefore empty, drops off.
  expectEdit(kCombined, InsertRow{"lead", "verse", 1},
             insertAfter(kCombined, "        C-4 ...  2:0   .", {"        ... ...  .     ."}),
             [&](SongDescription&, Played& p) {
               for (int i : {0, 2}) shiftRows(p.positions[i], lead, kLead, 1, +1);
             });
  expectInverse(kCombined, InsertRow{"lead", "verse", 1}, DeleteRow{"lead", "verse", 1});
  // Per-track patterns as long as their lines keep their length: counts grow and shrink.
  const TrackDesc drums = loaded(kPerTrack).compiled().song.tracks[kDrums];
  const int d2 = lineWith(kPerTrack, "        D-2 1:40");
  // Deleting row 2 takes one row from the count 3 before D-2 and adds one to the count after it.
  // Beat's lines define its length, so it keeps 8 rows.
  expectEdit(kPerTrack, DeleteRow{"drums", "beat", 2},
             withLines(withLines(kPerTrack, d2 + 1, 1, {"        4"}), d2 - 1, 1, {"        2"}),
             [&](SongDescription&, Played& p) {
               for (int i : {0, 1}) shiftRows(p.positions[i], drums, kDrums, 2, -1);
             });
  // Inserting at row 0 puts a count of 1 first and shortens the trailing count from 4 to 3, so
  // fill stays 8 rows long; only position 2 plays fill.
  expectEdit(kPerTrack, InsertRow{"drums", "fill", 0},
             replaceLine(kPerTrack,
                         "      fill:", {R"(      fill: [1, "C-2 .", 1, "C-2 .", "C-2 2:90", 3])"}),
             [&](SongDescription&, Played& p) { shiftRows(p.positions[2], drums, kDrums, 0, +1); });
  expectInverse(kPerTrack, InsertRow{"drums", "fill", 0}, DeleteRow{"drums", "fill", 0});
  // Rows past the lines are empty: nothing to move.
  EXPECT_EQ(loaded(kCombined).apply(InsertRow{"lead", "verse", 6})->text(), kCombined);
}

// Lengthening verse changes only its rows line. Shortening intro to 2 drops the lead's row-2 line
// and turns mix's count 3 after C-4 into 1, so each track's lines end at two rows. intro plays at
// position 3.
TEST(SongEditRows, PatternLengthInTheCombinedForm) {
  // The rows line of verse directly follows its key line.
  const int verse = lineWith(kCombined, "  verse:");
  expectEdit(kCombined, SetPatternRows{"", "verse", 16},
             withLines(kCombined, verse + 1, 1, {"    rows: 16"}), [](auto&, Played& p) {
               // Verse plays at positions 0 and 2, so both get 16 rows.
               for (int i : {0, 2}) p.positions[i].rowCount = 16;
             });
  // Shorter: every track's lines past the count go.
  expectEdit(kCombined, SetPatternRows{"", "intro", 2},
             replaceLine(replaceLine(replaceLine(kCombined, "    rows: 4", {"    rows: 2"}),
                                     "        OFF ...  2:90  .", {}),
                         R"(      mix: ["C-4", 3])", {R"(      mix: ["C-4", 1])"}),
             [](auto&, Played& p) { p.positions[3].rowCount = 2; });
  // Verse holds bass's &walk list, which chorus repeats, so verse's length cannot change alone.
  expectRefusals({{kCombined, SetPatternRows{"", "verse", 3},
                   "pattern 'verse' of track 'bass' lies in the node anchored as &walk"}});
}

// fill and long play together at position 2, so lengthening fill to 16 also lengthens long. fill's
// trailing count grows from 4 to 12, and long's fixed rows go from 8 to 16.
TEST(SongEditRows, PatternLengthInThePerTrackFormChangesEveryPatternPlayedBesideIt) {
  // fill is played beside long: both grow, each in its own form.
  expectEdit(kPerTrack, SetPatternRows{"drums", "fill", 16},
             replaceLine(replaceLine(kPerTrack, "      fill:",
                                     {R"(      fill: ["C-2 .", 1, "C-2 .", "C-2 2:90", 12])"}),
                         "      long:", {R"(      long: {rows: 16, lines: "A-3 C-4"})"}),
             [](auto&, Played& p) { p.positions[2].rowCount = 16; });
  // fill's lines without the trailing count are exactly 4 rows, so shortening long to 4 drops that
  // count; long just takes rows: 4.
  expectEdit(kPerTrack, SetPatternRows{"keys", "long", 4},
             replaceLine(replaceLine(kPerTrack, "      fill:",
                                     {R"(      fill: ["C-2 .", 1, "C-2 .", "C-2 2:90"])"}),
                         "      long:", {R"(      long: {rows: 4, lines: "A-3 C-4"})"}),
             [](auto&, Played& p) { p.positions[2].rowCount = 4; });
  // beat plays beside chord and again, so its length is tied to a node that an alias repeats. fill
  // is as long as its lines, so 0 rows is refused, and 256 does not fit the row count's range.
  expectRefusals({
      // beat is played beside chord, whose lines an alias repeats.
      {kPerTrack, SetPatternRows{"drums", "beat", 16},
       "pattern 'again' of track 'keys' is written as *chord, which repeats the node anchored as "
       "&chord"},
      {kPerTrack, SetPatternRows{"drums", "fill", 0},
       "pattern 'fill' of track 'drums' is as long as its lines, so it cannot have 0 rows"},
      {kPerTrack, SetPatternRows{"drums", "fill", 256}, "rows 256 is outside 0..255"},
  });
}

// ---- Order list ----

struct OrderCase {
  SongEdit edit;
  std::vector<std::string> lines;  // the order lines after the edit
  // For example, inserting intro at 1 in the combined fixture gives plays {0, 3, 1, 2, 3}.
  std::vector<int> plays;          // the old position each new position plays
};

void expectOrder(const std::string& text, const std::vector<std::string>& needles,
                 const OrderCase& c) {
  // Each needle's line is replaced by the matching expected order line, in the order given.
  std::string want = text;
  for (size_t i = 0; i < needles.size(); ++i) want = replaceLine(want, needles[i], {c.lines[i]});
  expectEdit(text, c.edit, want, [&](SongDescription&, Played& p) {
    // The expected positions are copies of the old ones, in the order plays lists them.
    std::vector<PatternDesc> played;
    for (int i : c.plays) played.push_back(p.positions[i]);
    p.positions = played;
  });
}

TEST(SongEditOrder, PositionsOfTheCombinedForm) {
  // The order line must keep its trailing comment after each edit.
  const std::string order = "  order: [verse, chorus, verse, intro]";
  const std::string tail = "   # four positions";
  // An insert with an empty name repeats the position now at that index, or the last one when
  // inserting at the end: at 4 intro repeats, and at 0 verse repeats. Setting entry 1 to intro
  // replaces chorus, giving plays {0, 3, 2, 3}.
  for (const OrderCase& c : std::vector<OrderCase>{
           {InsertPosition{1, "intro"},
            {"  order: [verse, intro, chorus, verse, intro]"},
            {0, 3, 1, 2, 3}},
           {InsertPosition{4, ""},
            {"  order: [verse, chorus, verse, intro, intro]"},
            {0, 1, 2, 3, 3}},
           {InsertPosition{0, ""},
            {"  order: [verse, verse, chorus, verse, intro]"},
            {0, 0, 1, 2, 3}},
           {DeletePosition{0}, {"  order: [chorus, verse, intro]"}, {1, 2, 3}},
           {DeletePosition{3}, {"  order: [verse, chorus, verse]"}, {0, 1, 2}},
           {MovePosition{0, 3}, {"  order: [chorus, verse, intro, verse]"}, {1, 2, 3, 0}},
           {MovePosition{3, 1}, {"  order: [verse, intro, chorus, verse]"}, {0, 3, 1, 2}},
           {SetOrderEntry{"", 1, "intro"}, {"  order: [verse, intro, verse, intro]"}, {0, 3, 2, 3}},
       }) {
    OrderCase withComment = c;
    // Only the first expected line gets the comment; each case copies the list before changing it.
    withComment.lines[0] += tail;
    expectOrder(kCombined, {order}, withComment);
  }
  // Each pair must restore the text byte for byte: insert at 1 undone by delete at 1, delete of
  // verse at 0 undone by inserting verse at 0, and a move of 0 to 3 undone by 3 to 0.
  expectInverse(kCombined, InsertPosition{1, "intro"}, DeletePosition{1});
  expectInverse(kCombined, DeletePosition{0}, InsertPosition{0, "verse"});
  expectInverse(kCombined, MovePosition{0, 3}, MovePosition{3, 0});
}

TEST(SongEditOrder, PositionsOfThePerTrackFormMoveInEveryTrack) {
  // In the per-track form, an edit of a position rewrites both tracks' order lines together.
  const std::vector<std::string> orders = {"    order: [beat, beat, fill]",
                                           "    order: [chord, again, long]"};
  // Only the drums' order line carries the comment.
  const std::string tail = "   # three positions";
  // An insert at 1 with no name repeats old position 1 in every track, so beat stands beside a
  // second again.
  for (OrderCase c : std::vector<OrderCase>{
           {InsertPosition{1, ""},
            {"    order: [beat, beat, beat, fill]", "    order: [chord, again, again, long]"},
            {0, 1, 1, 2}},
           {DeletePosition{2}, {"    order: [beat, beat]", "    order: [chord, again]"}, {0, 1}},
           {MovePosition{2, 0},
            {"    order: [fill, beat, beat]", "    order: [long, chord, again]"},
            {2, 0, 1}},
       }) {
    c.lines[0] += tail;
    expectOrder(kPerTrack, orders, c);
  }
  // Moving position 2 to 0 and back must restore both order lines.
  expectInverse(kPerTrack, MovePosition{2, 0}, MovePosition{0, 2});
  // One track's entry: silent there.
  expectEdit(kPerTrack, SetOrderEntry{"keys", 1, "-"},
             replaceLine(kPerTrack, orders[1], {"    order: [chord, -, long]"}),
             [&](SongDescription& song, Played& p) {
               // A silent entry plays no notes, so every note cell of keys at position 1 is
               // cleared for all rows of that position.
               PatternDesc& at = p.positions[1];
               for (int r = 0; r < at.rowCount; ++r) {
                 for (int c = 0; c < song.tracks[kKeys].noteColumns; ++c)
                   at.setNote(kKeys, c, r, 0);
               }
             });
}

// When a combined position is cloned, the copy named verse_2 is added after intro and played at
// position 1. When a per-track position is cloned, fill_2 and long_2 go right after their
// originals and are appended to each order. mix has no sequence and stays silent.
TEST(SongEditOrder, ClonedPositionsPlayCopiesUnderNewNames) {
  // Combined: the copy goes after the last pattern, so no pattern's index moves; the anchor it
  // holds is not copied.
  std::vector<std::string> verse;
  // linesOf indexes from 0, while lineWith counts from 1, hence l - 1.
  const std::vector<std::string> all = linesOf(kCombined);
  for (int l = lineWith(kCombined, "  verse:"); l < lineWith(kCombined, "  chorus:"); ++l)
    verse.push_back(all[l - 1]);
  verse[0] = "  verse_2:";
  // Verse spans twelve lines: its key, the rows and tracks keys, the lead key and four grid lines,
  // and bass's key and three list items. Index 8, four from the end, is "      bass: &walk", whose
  // anchor the copy drops.
  verse[verse.size() - 4] = "      bass:";
  expectEdit(
      kCombined, ClonePosition{0},
      insertAfter(
          replaceLine(kCombined, "  order: [",
                      {"  order: [verse, verse_2, chorus, verse, intro]   # four positions"}),
          R"(      mix: ["C-4", 3])", verse),
      [](SongDescription&, Played& p) {
        // The copy plays at position 1, and old positions 1..3 move to 2..4.
        p.positions.insert(p.positions.begin() + 1, p.positions[0]);
      });
  // Per-track: each track's pattern is copied right after it; a silent entry stays silent.
  expectEdit(
      kPerTrack, ClonePosition{2},
      replaceLine(
          replaceLine(
              insertAfter(insertAfter(kPerTrack, "      fill:",
                                      {R"(      fill_2: ["C-2 .", 1, "C-2 .", "C-2 2:90", 4])"}),
                          "      long:", {R"(      long_2: {rows: 8, lines: "A-3 C-4"})"}),
              "    order: [beat", {"    order: [beat, beat, fill, fill_2]   # three positions"}),
          "    order: [chord", {"    order: [chord, again, long, long_2]"}),
      [](SongDescription&, Played& p) { p.positions.push_back(p.positions[2]); });
}

TEST(SongEditOrder, Refusals) {
  // A song with a single order position, for the refusal to delete it.
  const std::string one = R"(song: {ticks_per_row: 6, rows_per_beat: 4, master: lead, order: [p]}
tracks:
  - {name: lead, note_columns: 1, instrument: {modules: [{name: out, kind: Output}]}}
patterns:
  p: {rows: 4}
)";
  // Inserting takes positions 0..4 in a list of four, while moving takes only 0..3. In the
  // per-track form, short (4 rows) cannot stand beside chord (8 rows) at position 0.
  expectRefusals({
      {one, DeletePosition{0}, "the order needs at least one position"},
      {kCombined, InsertPosition{1, "outro"}, "unknown pattern 'outro'"},
      {kCombined, InsertPosition{5, ""}, "position 5 is outside 0..4"},
      {kCombined, MovePosition{0, 4}, "position 4 is outside the 4 positions of the order"},
      {kCombined, SetOrderEntry{"", 0, "vers"}, "unknown pattern 'vers' (did you mean 'verse'?)"},
      {kCombined, SetOrderEntry{"lead", 0, "verse"}, "the combined form has one order list"},
      {kPerTrack, InsertPosition{0, "beat"}, "in the per-track form a new position repeats"},
      {kPerTrack, SetOrderEntry{"drums", 0, "short"},
       "pattern 'short' of track 'drums' has 4 rows where the other patterns have 8 (position 0), "
       "as pattern 'chord' of track 'keys' does; the patterns at one position must be equally "
       "long"},
  });
}

// ---- Parameters and automation ----

TEST(SongEditParams, AValueIsWrittenAsTheAuthorWroteItsKey) {
  // An edit and where it lands in the compiled song: track, module index and parameter index.
  struct Case {
    SetParam edit;
    int track, module, param;
    // The text before and after, matched within the line that holds from.
    std::string from, to;  // the part of the line that changes
  };
  // Each raw value is written in the form the key already used: 1500 as 1.5 kHz, type 1 by its
  // name highpass, and a {raw: N} value stays raw. resonance 150 and gain 0 leave the old form for
  // another one. phase_offset had no key, so it is added inside the flow params map.
  for (const Case& c : std::vector<Case>{
           {{"lead", "filt", "cutoff", 1500}, kLead, 5, 1, "cutoff: 2 kHz", "cutoff: 1.5 kHz"},
           {{"lead", "filt", "type", 1}, kLead, 5, 0, "type: lowpass", "type: highpass"},
           {{"lead", "filt", "cutoff_mod_depth", 30}, kLead, 5, 3, "{raw: 12}", "{raw: 30}"},
           {{"lead", "filt", "resonance", 150},
            kLead,
            5,
            2,
            "resonance: 20",
            "resonance: {raw: 150}"},
           {{"lead", "osc", "harmonic_limit", 5},
            kLead,
            2,
            3,
            "harmonic_limit: 4",
            "harmonic_limit: 5"},
           {{"bass", "drive", "gain", 8}, kBass, 5, 3, "gain: -6.0206 dB", "gain: -12.0412 dB"},
           // 0 has no level in dB: the parameter's own unit.
           {{"bass", "drive", "gain", 0}, kBass, 5, 3, "gain: -6.0206 dB", "gain: 0"},
           {{"mix", "l", "source", 0}, kMix, 1, 0, "source: mix_left", "source: bus0"},
           {{"bass", "osc", "phase_offset", 64},
            kBass,
            2,
            1,
            "{shape: pulse}",
            "{shape: pulse, phase_offset: 0.25}"},
       }) {
    // The expected line is built from the old one, so any comment and the other keys on it must
    // survive the edit.
    std::string line = linesOf(kCombined)[lineWith(kCombined, c.from) - 1];
    line.replace(line.find(c.from), c.from.size(), c.to);
    expectEdit(kCombined, c.edit, replaceLine(kCombined, c.from, {line}),
               [&](SongDescription& s, Played&) {
                 // In the compiled song, only that parameter's raw value changes.
                 s.tracks[c.track].instrument.modules[c.module].params[c.param].raw = c.edit.raw;
               });
  }
}

TEST(SongEditParams, KeysAreAddedInTheMapsStyleAndRemovedWithTheirLines) {
  // The new key goes on its own line after the last key of the block params map, and it lands at
  // params index 2 of osc.
  expectEdit(
      kCombined, SetParam{"lead", "osc", "phase_reset", 1},
      insertAfter(kCombined, "            harmonic_limit: 4", {"            phase_reset: 1"}),
      [](SongDescription& s, Played&) { s.tracks[kLead].instrument.modules[2].params[2].raw = 1; });
  // Removing the added key must take its line away again, byte for byte.
  expectInverse(kCombined, SetParam{"lead", "osc", "phase_reset", 1},
                RemoveParam{"lead", "osc", "phase_reset"});
  // A module without params gets the map, in block and in flow modules; removing its only key
  // takes the map away again.
  expectEdit(
      kCombined, SetParam{"lead", "out", "send0_bus", 2},
      insertAfter(kCombined, "          inputs: {left: filt, right: filt}",
                  {"          params: {send0_bus: 2}"}),
      [](SongDescription& s, Played&) { s.tracks[kLead].instrument.modules[0].params[0].raw = 2; });
  // The lead's out module, in block style, had no params, so a flow params line is added after its
  // inputs line. The mix's out module is a flow mapping, so the map is added inside its braces.
  expectInverse(kCombined, SetParam{"lead", "out", "send0_bus", 2},
                RemoveParam{"lead", "out", "send0_bus"});
  // The mix's out module is written in flow style, so its params map goes inside the braces.
  expectEdit(
      kCombined, SetParam{"mix", "out", "send0_bus", 2},
      replaceLine(kCombined, "{name: out, kind: Output, inputs: {left: l, right: r}}",
                  {"        - {name: out, kind: Output, inputs: {left: l, right: r}, params: "
                   "{send0_bus: 2}}"}),
      [](SongDescription& s, Played&) { s.tracks[kMix].instrument.modules[0].params[0].raw = 2; });
  // Removing the only key must take the added map away again.
  expectInverse(kCombined, SetParam{"mix", "out", "send0_bus", 2},
                RemoveParam{"mix", "out", "send0_bus"});
  // A key's line goes with its comment.
  expectEdit(kCombined, RemoveParam{"lead", "osc", "shape"},
             replaceLine(kCombined, "            shape: saw", {}), [](SongDescription& s, Played&) {
               // Removing shape deletes its line, including its trailing comment, and the compiled
               // value returns to raw 0.
               s.tracks[kLead].instrument.modules[2].params[0].raw = 0;
             });
  // Raw 0 is the default a missing key has already.
  EXPECT_EQ(loaded(kCombined).apply(SetParam{"lead", "osc", "phase_offset", 0})->text(), kCombined);
}

TEST(SongEditParams, Automation) {
  // The lead filter's only automation slot, in a block automation map.
  const std::string cutoff = "            cutoff: {key: 3, low: 200 Hz, high: 5 kHz}";
  // A high of 6000 is written as 6 kHz, keeping the kHz unit the line used.
  expectEdit(
      kCombined, SetAutomation{"lead", "filt", "cutoff", 3, 200, 6000},
      replaceLine(kCombined, cutoff, {"            cutoff: {key: 3, low: 200 Hz, high: 6 kHz}"}),
      [](SongDescription& s, Played&) {
        s.tracks[kLead].instrument.modules[5].params[1].high = 6000;
      });
  // A second slot becomes a new line of the existing map. low stays at its default 0, so only key
  // and high change.
  expectEdit(kCombined, SetAutomation{"lead", "filt", "resonance", 4, 0, 50},
             insertAfter(kCombined, cutoff, {"            resonance: {key: 4, low: 0, high: 50}"}),
             [](SongDescription& s, Played&) {
               ParamDesc& p = s.tracks[kLead].instrument.modules[5].params[2];
               p.key = 4;
               p.high = 50;
             });
  // drive is a flow mapping, so an automation map is added inside its braces. amount is params
  // index 1 of drive.
  expectEdit(
      kCombined, SetAutomation{"bass", "drive", "amount", 8, 0, 100},
      replaceLine(kCombined, "{name: drive,",
                  {"        - {name: drive, kind: Distortion, params: {curve: arctangent, gain: "
                   "-6.0206 dB}, "
                   "inputs: {input: amp}, automation: {amount: {key: 8, low: 0, high: 10}}}"}),
      [](SongDescription& s, Played&) {
        ParamDesc& p = s.tracks[kBass].instrument.modules[5].params[1];
        p.key = 8;
        p.high = 100;
      });
  // The last slot goes with its map.
  const std::string removed =
      replaceLine(replaceLine(kCombined, cutoff, {}), "          automation:", {});
  expectEdit(kCombined, RemoveAutomation{"lead", "filt", "cutoff"}, removed,
             [](SongDescription& s, Played&) {
               // With no automation, the key goes back to -1 and the range to 0..0, the values of
               // a parameter without a slot.
               ParamDesc& p = s.tracks[kLead].instrument.modules[5].params[1];
               p.key = -1;
               p.low = p.high = 0;
             });
  // A module with no automation map gets a block map after its inputs line. The high 5000 is
  // written 5000 Hz rather than 5 kHz, which matches the value cases where a new key gets the
  // plain Hz form.
  expectEdit(removed, SetAutomation{"lead", "filt", "cutoff", 3, 200, 5000},
             insertAfter(removed, "          inputs: {input: amp}",
                         {"          automation:",
                          "            cutoff: {key: 3, low: 200 Hz, high: 5000 Hz}"}),
             [](SongDescription& s, Played&) {
               ParamDesc& p = s.tracks[kLead].instrument.modules[5].params[1];
               p.key = 3;
               p.low = 200;
               p.high = 5000;
             });
}

TEST(SongEditParams, Refusals) {
  // A field's raw range and the automation key range are checked. The two env refusals differ by
  // side: bass holds the alias, and lead holds the anchored node.
  expectRefusals({
      {kCombined, SetParam{"lead", "filt", "cutof", 1},
       "Filter has no parameter 'cutof' (did you mean 'cutoff'?)"},
      {kCombined, SetParam{"lead", "filt", "cutoff", 70000},
       "raw 70000 does not fit cutoff's field (0..65535)"},
      {kCombined, SetParam{"bass", "env", "decay", 20},
       "song.yaml:" + std::to_string(lineWith(kCombined, "        - *env")) +
           ":11: module 'env' of track 'bass' is written as *env, which repeats the node anchored "
           "as &env"},
      {kCombined, SetParam{"lead", "env", "decay", 20},
       "module 'env' of track 'lead' lies in the node anchored as &env (line " +
           std::to_string(lineWith(kCombined, "&env")) + "), which *env repeats at line " +
           std::to_string(lineWith(kCombined, "*env"))},
      {kCombined, SetAutomation{"lead", "osc", "shape", 1, 0, 1},
       "parameter 'shape' of Oscillator is not automatable"},
      {kCombined, SetAutomation{"lead", "filt", "cutoff", 128, 0, 1},
       "automation key 128 is outside -128..127"},
  });
}

TEST(SongEditValues, InTheAuthorsUnitWhenExactElseTheParametersOwn) {
  // Inputs and expected output of paramValueText for one parameter of one kind.
  struct Case {
    const char* kind;
    const char* param;
    // The text of the old value, whose unit and spacing the new text follows.
    const char* old;  // "" for a new key
    uint32_t raw;
    const char* want;
  };
  // The author's unit and spacing are kept when the value fits them ("2000Hz" gives "1500Hz", and
  // a bare "2000" stays bare), while a new key gets " Hz". Shape is written by its lower-case name
  // whatever case the author used, unless the author wrote a number.
  for (const Case& c : std::vector<Case>{
           {"Filter", "cutoff", "2 kHz", 1500, "1.5 kHz"},
           {"Filter", "cutoff", "2 kHz", 1234, "1.234 kHz"},
           {"Filter", "cutoff", "2000Hz", 1500, "1500Hz"},
           {"Filter", "cutoff", "2000", 1500, "1500"},
           {"Filter", "cutoff", "", 1500, "1500 Hz"},
           {"Filter", "cutoff", "2 kHz", 10001, "{raw: 10001}"},  // beyond the range
           {"Envelope", "attack", "10 ms", 25, "250 ms"},
           {"Envelope", "attack", "0.1 s", 25, "0.25 s"},
           {"Envelope", "attack", "1/2 s", 25, "0.25 s"},  // not a half: the own unit
           {"Envelope", "sustain", "50%", 25, "25%"},
           {"Envelope", "sustain", "-6.0206 dB", 25, "-12.0412 dB"},
           {"Distortion", "gain", "-6.0206 dB", 0, "0"},
           {"Delay", "gain", "64/127", 32, "32/127"},
           {"Delay", "time", "0.25 s", 440, "0.01 s"},  // raw 0 is 1/44100 s
           {"Delay", "time", "250 ms", 440, "10 ms"},
           {"Delay", "time", "0.25 s", 999, "0.022675737 s"},
           {"Compressor", "release", "0.1 s", 49, "0.05 s"},
           {"Compressor", "threshold", "-24 dB", 40, "-20 dB"},
           {"Equalizer", "gain0", "-8 dB", 17, "3.2 dB"},
           {"Oscillator", "shape", "saw", 3, "pulse"},
           {"Oscillator", "shape", "SAW", 1, "triangle"},
           {"Oscillator", "shape", "2", 3, "3"},
           {"Oscillator", "shape", "", 3, "pulse"},
           {"Constant", "value", "440", 441000u + 2147483647u, "441"},
       }) {
    // kindByName gives nullptr for an unknown kind, which fails the case before the parameter
    // search.
    const KindInfo* kind = kindByName(c.kind);
    ASSERT_NE(kind, nullptr);
    const ParamInfo* p = nullptr;
    for (const ParamInfo& q : kind->params) {
      if (std::string(q.name) == c.param) p = &q;
    }
    ASSERT_NE(p, nullptr) << c.param;
    // The value's text for raw, shaped by the old text.
    const std::string text = paramValueText(c.raw, *p, c.old, false);
    EXPECT_EQ(text, c.want) << c.kind << "." << c.param << " " << c.old << " -> raw " << c.raw;
    // Each text except the {raw: N} form must read back to the same raw, so "1.5 kHz" must give
    // 1500 again.
    if (text.front() != '{') {
      EXPECT_EQ(rawOfText(text, *p, false), c.raw) << text;
    }
  }
  // The volume texts are consistent with a share of 255: 50% of 255 is 127.5 and 39.2% is 99.96,
  // each rounding to the given volume. A plain "200" keeps the plain number form, and "55 %" keeps
  // its space.
  for (const auto& [old, volume, want] :
       std::vector<std::tuple<const char*, int, const char*>>{{"80%", 128, "50%"},
                                                              {"80%", 100, "39.2%"},
                                                              {"55 %", 141, "55.3 %"},
                                                              {"80%", 0, "0%"},
                                                              {"80%", 255, "100%"},
                                                              {"200", 100, "100"}}) {
    // Each volume is cast to uint8_t, within 0..255.
    EXPECT_EQ(volumeText(static_cast<uint8_t>(volume), old), want) << old << " -> " << volume;
  }
}

// ---- Modules and links ----

ModuleDesc newModule(uint32_t kind) {
  // The compiled form of a freshly added module of kind: every parameter at its default.
  ModuleDesc m;
  m.kind = kind;
  m.params.assign(static_cast<size_t>(paramCount(kind)), ParamDesc{});
  for (size_t k = 0; k < m.params.size(); ++k) {
    // Automatable parameters start without an automation key, so key is -1, as a loaded module
    // has.
    if ((paramSpecs(kind)[k].automatable & 0xFF) != 0) m.params[k].key = -1;
  }
  return m;
}

// The instrument without module i: links to it unconnected, later indices one lower.
void eraseModule(InstrumentDesc& inst, int i) {
  // Module 0 is the root, which can never be an input, so link 0 stands for unconnected here.
  inst.modules.erase(inst.modules.begin() + i);
  for (ModuleDesc& m : inst.modules) {
    for (uint8_t& link : m.links) {
      if (link == i) {
        link = 0;
      } else if (link > i) {
        --link;
      }
    }
  }
}

TEST(SongEditModules, AddedInTheStyleOfTheModuleBeforeAndDeletedAgain) {
  // Shape 1 is written by its name, triangle.
  const AddModule lfo{"lead", "lfo", "Oscillator", {{"shape", 1}}};
  // The module goes after filt's last line, its cutoff automation, in the block style filt uses.
  expectEdit(kCombined, lfo,
             insertAfter(kCombined, "            cutoff: {key: 3",
                         {"        - name: lfo", "          kind: Oscillator",
                          "          params: {shape: triangle}"}),
             [](SongDescription& s, Played&) {
               ModuleDesc m = newModule(KIND_OSCILLATOR);
               m.params[0].raw = 1;
               s.tracks[kLead].instrument.modules.push_back(m);
             });
  expectInverse(kCombined, lfo, DeleteModule{"lead", "lfo"});
  // The bass's modules are flow mappings, so the new one is a single flow line after drive.
  expectEdit(kCombined, AddModule{"bass", "lfo", "Oscillator", {}},
             insertAfter(kCombined, "{name: drive,", {"        - {name: lfo, kind: Oscillator}"}),
             [](SongDescription& s, Played&) {
               s.tracks[kBass].instrument.modules.push_back(newModule(KIND_OSCILLATOR));
             });
  // Added, linked, deleted: the link goes with the module, and the text is as before.
  auto added = loaded(kCombined).apply(lfo);
  ASSERT_TRUE(added) << added.status().toString();
  // The new link is written into filt's existing flow inputs map.
  auto linked = added->apply(SetInput{"lead", "filt", "cutoff_mod", "lfo"});
  ASSERT_TRUE(linked) << linked.status().toString();
  EXPECT_NE(linked->text().find("inputs: {input: amp, cutoff_mod: lfo}"), std::string::npos);
  auto deleted = linked->apply(DeleteModule{"lead", "lfo"});
  ASSERT_TRUE(deleted) << deleted.status().toString();
  // Deleting lfo must also remove the cutoff_mod entry, so the text returns to the fixture
  // exactly.
  EXPECT_EQ(deleted->text(), kCombined);
}

// An alias is one use of its anchor, so deleting bass's env removes only the *env line. The lead's
// anchored env stays, and bass's amp loses its b: env entry.
TEST(SongEditModules, DeletingTakesTheLinksThatNameTheModule) {
  // amp's three block lines go, and filt's inputs line goes whole because its only entry named
  // amp. Compiled, amp was module 4.
  expectEdit(kCombined, DeleteModule{"lead", "amp"},
             replaceLine(withLines(kCombined, lineWith(kCombined, "        - name: amp"), 3, {}),
                         "          inputs: {input: amp}", {}),
             [](SongDescription& s, Played&) { eraseModule(s.tracks[kLead].instrument, 4); });
  // An alias is one use of its anchor: it goes alone.
  expectEdit(kCombined, DeleteModule{"bass", "env"},
             replaceLine(replaceLine(kCombined, "        - *env", {}),
                         "{name: amp, kind: Multiply, inputs: {a: osc, b: env}}",
                         {"        - {name: amp, kind: Multiply, inputs: {a: osc}}"}),
             [](SongDescription& s, Played&) { eraseModule(s.tracks[kBass].instrument, 3); });
}

TEST(SongEditModules, RenamingChangesEveryLinkThatNamesIt) {
  // osc is renamed in its own line and in amp's inputs, and the compiled song does not change.
  const SongText renamed = expectEdit(
      kCombined, RenameModule{"lead", "osc", "saw"},
      replaceLine(replaceLine(kCombined, "        - name: osc", {"        - name: saw"}),
                  "          inputs: {a: osc, b: env}", {"          inputs: {a: saw, b: env}"}),
      kSameSong);
  // The compiled module names follow the new name at osc's index.
  EXPECT_EQ(renamed.compiled().moduleNames[kLead],
            (std::vector<std::string>{"out", "pitch", "saw", "env", "amp", "filt"}));
}

TEST(SongEditModules, Links) {
  // filt's flow inputs line, with one entry.
  const std::string filtInputs = "          inputs: {input: amp}";
  // filt's first input now links module 2, osc.
  expectEdit(
      kCombined, SetInput{"lead", "filt", "input", "osc"},
      replaceLine(kCombined, filtInputs, {"          inputs: {input: osc}"}),
      [](SongDescription& s, Played&) { s.tracks[kLead].instrument.modules[5].links[0] = 2; });
  // An input given by its index is written by its name.
  expectEdit(
      kCombined, SetInput{"lead", "filt", "1", "osc"},
      replaceLine(kCombined, filtInputs, {"          inputs: {input: amp, cutoff_mod: osc}"}),
      [](SongDescription& s, Played&) { s.tracks[kLead].instrument.modules[5].links[1] = 2; });
  // Unlinking the only input removes the whole inputs line and sets the link to 0.
  expectEdit(
      kCombined, SetInput{"lead", "filt", "input", ""}, replaceLine(kCombined, filtInputs, {}),
      [](SongDescription& s, Played&) { s.tracks[kLead].instrument.modules[5].links[0] = 0; });
  // A kind without input names takes indices.
  expectEdit(
      kCombined, SetInput{"mix", "l", "0", "r"},
      replaceLine(
          kCombined, "{name: l, kind: BusInput",
          {"        - {name: l, kind: BusInput, params: {source: mix_left}, inputs: {0: r}}"}),
      [](SongDescription& s, Played&) { s.tracks[kMix].instrument.modules[1].links[0] = 2; });
}

// The root cannot be deleted or linked as an input, aliased or anchored modules cannot be changed
// alone, and names must be unique and known.
TEST(SongEditModules, Refusals) {
  expectRefusals({
      {kCombined, DeleteModule{"lead", "out"},
       "module 'out' of track 'lead' is the root (module 0)"},
      {kCombined, DeleteModule{"lead", "env"},
       "module 'env' of track 'lead' lies in the node anchored as &env"},
      {kCombined, RenameModule{"bass", "env", "e"},
       "module 'env' of track 'bass' is written as *env"},
      {kCombined, RenameModule{"lead", "osc", "pitch"},
       "track 'lead' has a module 'pitch' already"},
      {kCombined, AddModule{"lead", "osc", "Oscillator", {}},
       "track 'lead' has a module 'osc' already"},
      {kCombined, AddModule{"lead", "lfo", "Oscilator", {}},
       "unknown kind 'Oscilator' (did you mean 'Oscillator'?)"},
      {kCombined, AddModule{"lead", "lfo", "Oscillator", {{"shap", 1}}},
       "kind Oscillator has no parameter 'shap'"},
      {kCombined, SetInput{"lead", "filt", "input", "out"},
       "the root module 'out' cannot be an input"},
      {kCombined, SetInput{"lead", "filt", "input", "os"}, "track 'lead' has no module 'os'"},
      {kCombined, SetInput{"lead", "filt", "inptu", "osc"},
       "Filter has no input 'inptu' (did you mean 'input'?)"},
  });
}

// ---- Track settings ----

TEST(SongEditTracks, VolumeControlsAndName) {
  struct Case {
    SongEdit edit;
    std::string from, to;
    Change change;
  };
  // Builds the change of track t's compiled volume.
  const auto volume = [](int t, uint8_t v) {
    return [=](SongDescription& s, Played&) { s.tracks[t].volume = v; };
  };
  // The lead's volume is written as a percent like the old 80%, and the bass's as a plain number
  // like its 200. A control key of 255 is written none.
  for (const Case& c : std::vector<Case>{
           {SetTrackVolume{"lead", 128}, "    volume: 80%", "    volume: 50%", volume(kLead, 128)},
           {SetTrackVolume{"lead", 100}, "    volume: 80%", "    volume: 39.2%",
            volume(kLead, 100)},
           {SetTrackVolume{"bass", 100}, "    volume: 200", "    volume: 100", volume(kBass, 100)},
           {SetControlKey{"lead", 1, 5}, "    controls: [3, none]", "    controls: [3, 5]",
            [](SongDescription&s, Played&) { s.tracks[kLead].controlKeys[1] = 5; }},
           {SetControlKey{"lead", 0, 255}, "    controls: [3, none]", "    controls: [none, none]",
            [](SongDescription&s, Played&) { s.tracks[kLead].controlKeys[0] = 255; }},
       }) {
    // Each case changes the one line that holds from.
    expectEdit(kCombined, c.edit, replaceLine(kCombined, c.from, {c.to}), c.change);
  }
  // A track without the key gets it before its instrument.
  expectEdit(kCombined, SetTrackVolume{"mix", 100},
             withLines(kCombined, lineWith(kCombined, "  - name: mix") + 2, 0, {"    volume: 100"}),
             volume(kMix, 100));
  // A name is changed wherever the song names the track.
  const SongText renamed = expectEdit(
      kCombined, RenameTrack{"mix", "master"},
      replaceLine(replaceLine(replaceLine(kCombined, "  master: mix", {"  master: master"}),
                              "  - name: mix", {"  - name: master"}),
                  R"(      mix: ["C-4", 3])", {R"(      master: ["C-4", 3])"}),
      kSameSong);
  // The compiled song names the track by its new name.
  EXPECT_EQ(renamed.compiled().trackNames[kMix], "master");
  // In the per-track form, the track's key under sequences is renamed too.
  expectEdit(kPerTrack, RenameTrack{"drums", "perc"},
             replaceLine(replaceLine(kPerTrack, "  - name: drums", {"  - name: perc"}),
                         "  drums:", {"  perc:"}),
             kSameSong);
  expectRefusals({
      {kCombined, RenameTrack{"bass", "lead"}, "a track 'lead' exists already"},
      {kCombined, SetControlKey{"bass", 0, 3}, "track 'bass' has 0 control columns"},
  });
}

// The new column's cells are written as empty cells after the second note column, and each row
// keeps its spacing. The compiled song changes only the column count, since the new cells are
// empty.
TEST(SongEditTracks, ColumnsAreAddedAndRemovedInEveryGridOfTheTrack) {
  // A third note column: an empty cell after the second in every row of the lead.
  std::string want = replaceLine(kCombined, "    note_columns: 2", {"    note_columns: 3"});
  // All seven lead rows across verse and intro, each gaining an empty note cell.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"        C-4 ...  2:0   .", "        C-4 ... ...  2:0   ."},
           {"        ... ...  .     .", "        ... ... ...  .     ."},
           {"        E-4 G-4  .     10:up", "        E-4 G-4 ...  .     10:up"},
           {"        OFF OFF  2:255 .", "        OFF OFF ...  2:255 ."},
           {"        A-3 C-4  1:10  .", "        A-3 C-4 ...  1:10  ."},
           {"        ... B-3  .     .", "        ... B-3 ...  .     ."},
           {"        OFF ...  2:90  .", "        OFF ... ...  2:90  ."}}) {
    want = replaceLine(want, from, {to});
  }
  expectEdit(kCombined, SetTrackColumns{"lead", 3, {3, 255}}, want,
             [](SongDescription& s, Played&) { s.tracks[kLead].noteColumns = 3; });
  // Returning to two note columns must remove the added cells byte for byte.
  expectInverse(kCombined, SetTrackColumns{"lead", 3, {3, 255}},
                SetTrackColumns{"lead", 2, {3, 255}});
  // The last control column goes with its cells.
  want = replaceLine(kCombined, "    controls: [3, none]", {"    controls: [3]"});
  // Dropping the last control column removes each row's last cell along with the padding before
  // it.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"        C-4 ...  2:0   .", "        C-4 ...  2:0"},
           {"        ... ...  .     .", "        ... ...  ."},
           {"        E-4 G-4  .     10:up", "        E-4 G-4  ."},
           {"        OFF OFF  2:255 .", "        OFF OFF  2:255"},
           {"        A-3 C-4  1:10  .", "        A-3 C-4  1:10"},
           {"        ... B-3  .     .", "        ... B-3  ."},
           {"        OFF ...  2:90  .", "        OFF ...  2:90"}}) {
    want = replaceLine(want, from, {to});
  }
  // The lead keeps the key 3, and its second control column is cleared at every position,
  // including chorus, which has no lead cells.
  expectEdit(kCombined, SetTrackColumns{"lead", 2, {3}}, want, [](SongDescription& s, Played& p) {
    s.tracks[kLead].controlKeys = {3};
    // The lead's second control column is cleared at every position, including chorus, whose lead
    // cells are empty.
    for (PatternDesc& at : p.positions) {
      for (int r = 0; r < at.rowCount; ++r) at.setControl(kLead, 1, r, {});
    }
  });
  // Per-track: lists and blocks alike; counts stay.
  std::string drums = replaceLine(kPerTrack, "    controls: [none]", {"    controls: []"});
  // The drums' rows lose their only control cell in both block and list forms, and the counts stay
  // as they were.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"        C-2 .", "        C-2"},
           {"        D-2 1:40", "        D-2"},
           {"      fill:", R"(      fill: ["C-2", 1, "C-2", "C-2", 4])"},
           {"      short:", R"(      short: ["C-2", 3])"}}) {
    drums = replaceLine(drums, from, {to});
  }
  // With no control keys left, every position drops the drums' control cells entirely.
  expectEdit(kPerTrack, SetTrackColumns{"drums", 1, {}}, drums, [](SongDescription& s, Played& p) {
    s.tracks[kDrums].controlKeys.clear();
    for (PatternDesc& at : p.positions) at.controls[kDrums].clear();
  });
  // chord's lines are anchored and repeated by again, so its columns cannot change alone; a track
  // has at most 8 note columns.
  expectRefusals({
      {kPerTrack, SetTrackColumns{"keys", 3, {}},
       "pattern 'chord' of track 'keys' lies in the node anchored as &chord"},
      {kCombined, SetTrackColumns{"lead", 9, {}}, "a track has 0..8 note columns"},
  });
}

TEST(SongEditOutline, NamesTheOrderListsAndPatternLengths) {
  // The combined outline has one order list and one pattern list, with verse, chorus and intro
  // counted once each.
  const SongOutline combined = loaded(kCombined).outline();
  EXPECT_FALSE(combined.perTrack);
  EXPECT_EQ(combined.order, (std::vector<std::string>{"verse", "chorus", "verse", "intro"}));
  ASSERT_EQ(combined.patterns.size(), 3u);
  EXPECT_EQ(combined.patterns[2].name, "intro");
  EXPECT_EQ(combined.patterns[2].rows, 4);
  // The per-track outline has one order list and one pattern list per track.
  const SongOutline perTrack = loaded(kPerTrack).outline();
  EXPECT_TRUE(perTrack.perTrack);
  EXPECT_EQ(perTrack.trackOrders[kKeys], (std::vector<std::string>{"chord", "again", "long"}));
  EXPECT_TRUE(perTrack.trackOrders[kMix].empty());  // no sequence: silent throughout
  ASSERT_EQ(perTrack.trackPatterns[kDrums].size(), 3u);
  EXPECT_EQ(perTrack.trackPatterns[kDrums][1].name, "fill");
  // fill's length comes from its lines plus counts (1+1+1+1+4), short's from its one row plus the
  // count 3.
  EXPECT_EQ(perTrack.trackPatterns[kDrums][1].rows, 8);
  EXPECT_EQ(perTrack.trackPatterns[kDrums][2].rows, 4);
  // long's length comes from rows: 8, not from its one line.
  EXPECT_EQ(perTrack.trackPatterns[kKeys][2].rows, 8);  // {rows: 8, lines: ...}
}

TEST(SongEditAliases, AUseWrittenOutInFullCanBeEditedAlone) {
  // A flow module: the anchor's text in place of the alias; the song plays the same.
  const std::string flowEnv =
      "        - {name: env, kind: Envelope, params: {attack: 10 ms, sustain: 50%, time_scale: 1}}";
  // The flow alias line is replaced by the anchor's full text in flow style, and the song plays
  // the same.
  const SongText expanded =
      expectEdit(kCombined, ExpandAlias{"bass", "env", ""},
                 replaceLine(kCombined, "        - *env", {flowEnv}), kSameSong);
  // Once expanded, bass's env can be edited alone. Raw 2 gives 20 ms, in step with raw 25 giving
  // 250 ms in the value cases, and the lead's anchored env is untouched.
  auto tuned = expanded.apply(SetParam{"bass", "env", "attack", 2});
  ASSERT_TRUE(tuned) << tuned.status().toString();
  EXPECT_EQ(tuned->text(), replaceLine(kCombined, "        - *env",
                                       {"        - {name: env, kind: Envelope, params: {attack: 20 "
                                        "ms, sustain: 50%, time_scale: 1}}"}));
  // Block lines under a key start on the next line.
  expectEdit(kCombined, ExpandAlias{"bass", "", "chorus"},
             replaceLine(kCombined, "      bass: *walk",
                         {"      bass:", "        - \"C-2\"", "        - 3", "        - \"G-1\""}),
             kSameSong);
  // A literal block keeps its lines' indentation, here that of another key at the same depth.
  expectEdit(kPerTrack, ExpandAlias{"keys", "", "again"},
             replaceLine(kPerTrack, "      again: *chord",
                         {"      again: |", "        C-3 E-3", "        7"}),
             kSameSong);
  // Only an alias can be expanded; lead's env and verse hold the anchors themselves.
  expectRefusals({
      {kCombined, ExpandAlias{"lead", "env", ""},
       "module 'env' of track 'lead' is not written as an alias"},
      {kCombined, ExpandAlias{"lead", "", "verse"},
       "pattern 'verse' of track 'lead' is not written as an alias"},
  });
}

}  // namespace
}  // namespace corv::songtool::edit
