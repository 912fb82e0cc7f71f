// Edits of a song's YAML text that keep the author's file: each edit (a pattern cell, a row, the
// order list, a parameter, a module, a link, a track setting) becomes a small patch of the text at
// the positions the parser gives, and every byte the edit does not have to change stays as it was:
// comments, anchors, quoting, flow or block style, spacing, key order and every untouched part.
// The text stays the single source of truth; what plays is what the edited text compiles to.
//
// The contract:
// - An edit applies to a text that compiles; the result compiles too, or the edit is refused with
//   the compiler's message (what else must change: patterns played side by side must be equally
//   long, a pattern past the 64 playable ones, ...). A refused edit changes nothing.
// - Values are written as the author wrote that key: a parameter keeps its unit (kHz, ms, dB, %,
//   a fraction N/D, a value name, {raw: N}) when the new raw value is exactly representable in it;
//   otherwise it is written in the parameter's own unit, and as {raw: N} where no short decimal
//   compiles to that raw. A value that already compiles to the asked raw is not touched.
// - New keys and items follow their collection's style (flow: after a comma; block: a line of
//   their own at the entries' indentation); new empty rows follow the grid's style (counts or rows
//   of empty cells). A map that an edit leaves empty (params, inputs, automation) is removed.
// - Anchors and aliases: an edit never writes inside a node that an alias repeats (nor through an
//   alias into its anchor): it is refused, naming the anchor and the lines of its uses. Removing
//   an alias use itself (a module written as *name) is allowed: only that use goes. ExpandAlias
//   writes one use out in full, after which it can be edited alone.
// - Cells are written in the canonical spelling (C#4, OFF, 10:table_name); the rest of a line
//   keeps its alignment where the new cell fits the old column.
// - Layouts the editor does not follow (a plain scalar folded over several lines, a block scalar
//   with an indentation indicator or kept trailing lines, folded '>' lines of cells) are refused
//   where an edit would have to write inside them, with their place.
// - Each apply() compiles the new text and parses its layout once: the cost of an edit is about
//   that of compiling the song (bench/bench_song_edit).
// Plain values; a SongText may be read from any thread, apply() makes a new one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/status.h"
#include "engine/song/song.h"
#include "tools/songtool/edit/source_tree.h"
#include "tools/songtool/song_compiler.h"

namespace corv::songtool::edit {

// A cell of one track's grid in one pattern. `pattern` names a pattern under `patterns` (combined
// form) or one of the track's own patterns under `sequences` (per-track form). Rows past the lines
// the grid holds are added.
struct CellRef {
  std::string track;
  std::string pattern;
  int row = 0;
  int column = 0;  // SetNote: a note column; SetControl: a control column (from 0)
};

struct SetNote {
  CellRef cell;
  uint8_t note = NOTE_EMPTY;  // 0 empty, 1..96 C-0..B-7, 97 OFF, 127 CUT, any byte
};

struct SetControl {
  CellRef cell;
  ControlCell value;  // {0, 0}: empty
};

// Several cells of one track's grid in one pattern written at once (a paste, a transposed
// selection): one patch and one compile for all of them, made in the order given.
struct SetCells {
  struct Cell {
    int row = 0;
    int column = 0;  // a note column, or a control column when `control`
    bool control = false;
    uint8_t note = NOTE_EMPTY;
    ControlCell value;
  };
  std::string track;
  std::string pattern;
  std::vector<Cell> cells;
};

// One track's column of a pattern: the cells below `row` move down one (the last row falls off) or
// up one (an empty row comes in at the end). The pattern keeps its row count.
struct InsertRow {
  std::string track;
  std::string pattern;
  int row = 0;
};
struct DeleteRow {
  std::string track;
  std::string pattern;
  int row = 0;
};

// A pattern's row count. Combined form: the pattern's `rows`, shared by every track (`track` is
// not needed). Per-track form: the track's pattern and every pattern played beside it at some
// position (and those beside them), so that each position stays equally long. Lines past the new
// count are cut; a pattern written as lines alone gets its new empty rows added.
struct SetPatternRows {
  std::string track;
  std::string pattern;
  int rows = 0;
};

// Order list positions, counted from 0. In the per-track form they act on every track's order.
// InsertPosition: the new position plays `pattern` (combined form), or, when `pattern` is empty,
// what the position it is inserted before plays (at the end: the last position).
struct InsertPosition {
  int position = 0;
  std::string pattern;
};
struct DeletePosition {
  int position = 0;
};
// The entry at `from` moves to `to`; the others close up.
struct MovePosition {
  int from = 0;
  int to = 0;
};
// A copy of each pattern the position plays, under a new name (NAME_2, NAME_3, ...), played at a
// new position right after it. Combined form: the copy goes to the end of `patterns`, so no other
// pattern's index moves; per-track form: right after the pattern it copies.
struct ClonePosition {
  int position = 0;
};
// One entry of the order list (combined form: `track` empty) or of one track's order (per-track
// form; "-" for silence).
struct SetOrderEntry {
  std::string track;
  int position = 0;
  std::string pattern;
};

// A parameter of a module, as the raw field of the stream (the kind descriptors' grid).
struct SetParam {
  std::string track;
  std::string module;
  std::string param;
  uint32_t raw = 0;
};
// The parameter back to its default (raw 0): its key goes.
struct RemoveParam {
  std::string track;
  std::string module;
  std::string param;
};
// A parameter's automation slot: the lane key and the 16-bit raw ends.
struct SetAutomation {
  std::string track;
  std::string module;
  std::string param;
  int key = 0;
  uint16_t low = 0;
  uint16_t high = 0;
};
struct RemoveAutomation {
  std::string track;
  std::string module;
  std::string param;
};

// A module at the end of the track's instrument, in the style of the module before it.
struct AddModule {
  std::string track;
  std::string name;
  std::string kind;                                      // a kind name or a code 512..767
  std::vector<std::pair<std::string, uint32_t>> params;  // parameter name, raw
};
// Removes a module and every input link that names it (links written {index: N} are raw bytes
// and stay). The root (module 0) cannot be removed.
struct DeleteModule {
  std::string track;
  std::string module;
};
// Renames a module and every input link that names it.
struct RenameModule {
  std::string track;
  std::string module;
  std::string name;
};
// An input link of a module: `source` names a module of the same instrument; empty: unconnected.
// `input` is the kind's input name or an index 0..15.
struct SetInput {
  std::string track;
  std::string module;
  std::string input;
  std::string source;
};

// Track settings.
struct SetTrackVolume {
  std::string track;
  uint8_t volume = 255;  // written as a percentage where the author wrote one and it is exact
};
// The automation key of an existing control column (255: none).
struct SetControlKey {
  std::string track;
  int column = 0;
  uint8_t key = NO_AUTOMATION_KEY;
};
// The track's columns: note columns and control columns (their automation keys, 255 for none)
// are added or removed at the end of each group, in every grid of the track; the cells of a
// removed column go with it.
struct SetTrackColumns {
  std::string track;
  int noteColumns = 0;
  std::vector<uint8_t> controlKeys;
};
// Renames a track and every reference to it (the master, the pattern and sequence keys).
struct RenameTrack {
  std::string track;
  std::string name;
};

// One use of an alias written out in full: a copy of its anchor's text (without the anchors
// defined in it) in place of the alias, so that this use can then be edited alone. The song plays
// the same. Names a module written as an alias (`module`), or a pattern's lines written as an
// alias (`pattern`: the track's lines in it).
struct ExpandAlias {
  std::string track;
  std::string module;
  std::string pattern;
};

using SongEdit = std::variant<SetNote, SetControl, SetCells, InsertRow, DeleteRow, SetPatternRows,
                              InsertPosition, DeletePosition, MovePosition, ClonePosition,
                              SetOrderEntry, SetParam, RemoveParam, SetAutomation, RemoveAutomation,
                              AddModule, DeleteModule, RenameModule, SetInput, SetTrackVolume,
                              SetControlKey, SetTrackColumns, RenameTrack, ExpandAlias>;

// The song's structure by name, as the studio shows it: its form, the order list or lists and
// each pattern's length.
struct SongOutline {
  struct Pattern {
    std::string name;
    int rows = 0;
  };
  bool perTrack = false;
  // Combined form: the song's order list and its patterns.
  std::vector<std::string> order;
  std::vector<Pattern> patterns;
  // Per-track form, by track index: each track's order ("-" for silence) and its patterns; a
  // track without a sequence has neither.
  std::vector<std::vector<std::string>> trackOrders;
  std::vector<std::vector<Pattern>> trackPatterns;
};

// One track's cells of one pattern, as the text writes them: [column][row], every row of the
// pattern (absent cells empty).
struct PatternCells {
  int rows = 0;
  std::vector<std::vector<uint8_t>> notes;
  std::vector<std::vector<ControlCell>> controls;
};

// A song's text with its layout and its compiled form.
class SongText {
 public:
  // Parses and compiles `text`; `file` names it in messages. A text that does not compile is
  // refused with the compiler's first error; `diagnostics`, when given, gets every error and
  // warning of the compile either way.
  static Result<SongText> load(std::string text, std::string file = "song.yaml",
                               std::vector<Diagnostic>* diagnostics = nullptr);

  const std::string& text() const { return tree_.text(); }
  const CompiledSong& compiled() const { return compiled_; }
  // The compiler's warnings for this text.
  const std::vector<Diagnostic>& warnings() const { return warnings_; }
  const SourceTree& tree() const { return tree_; }
  const std::string& file() const { return file_; }

  SongOutline outline() const;
  // The cells of `track`'s grid in `pattern` (a pattern under `patterns`, or one of the track's
  // own patterns in the per-track form), read from the text: also for a pattern the stream does
  // not hold because nothing plays it.
  Result<PatternCells> patternCells(const std::string& track, const std::string& pattern) const;

  // The song with `edit` made: the new text, parsed and compiled. Errors name what and where (a
  // line and column of this text).
  Result<SongText> apply(const SongEdit& edit) const;

 private:
  SourceTree tree_;
  CompiledSong compiled_;
  std::vector<Diagnostic> warnings_;
  std::string file_;
};

// The text with one edit made (loading and compiling `text` first).
Result<std::string> applyEdit(const std::string& text, const SongEdit& edit,
                              const std::string& file = "song.yaml");

}  // namespace corv::songtool::edit
