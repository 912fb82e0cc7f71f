// The song text editor over the songs we carry (the carried song and the examples): cells of
// their pattern grids, the parameters they write, modules and order positions are edited and
// edited back. Each edit must change one run of lines inside the node it targets and the compiled
// song exactly there; the edit back gives the text back byte for byte. Every grid and written
// parameter is visited at a stride, so that a run stays short on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/modules/kinds.h"
#include "engine/modules/noise.h"
#include "tests/fixtures/song_edit_check.h"
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/grid_lines.h"
#include "tools/songtool/edit/grid_text.h"
#include "tools/songtool/edit/song_edit.h"
#include "tools/songtool/edit/value_text.h"

namespace corv::songtool::edit {
namespace {

using namespace testing_support;

// Caps how many grids each song visits; the stride is the ceiling of grids over this cap, so 100
// grids give a stride of 3 and 34 visited grids (0, 3, …, 99).
constexpr size_t kGridsPerSong = 40;
// The same cap for written parameters; 41 parameters give a stride of 2 and 21 visited.
constexpr size_t kParamsPerSong = 40;

// One track's grid of one pattern and where it is played.
struct Grid {
  // The track's name as keyed in the text; it is matched against the compiled track names to find
  // trackIndex.
  std::string track;
  std::string pattern;
  // Index into the compiled trackNames; a name not found there gives names.size().
  int trackIndex = 0;
  int node = -1;     // its lines
  int lineRows = 0;  // the rows its lines stand for
  // The grid's text lines as read from the source; they are reparsed later to find how the author
  // spelt one cell.
  std::vector<std::string> lines;
  // Every order position whose entry names this pattern; each of them must change when a cell of
  // the grid changes.
  std::vector<int> positions;
};

// The order entries of each track (per-track form) or of the song (combined form, key "").
std::vector<std::pair<std::string, std::vector<std::string>>> orders(const SourceTree& tree) {
  std::vector<std::pair<std::string, std::vector<std::string>>> all;
  const int root = tree.root();
  // Reads a list node into the scalar text of each item, in order.
  const auto entries = [&](int list) {
    std::vector<std::string> names;
    for (int i = 0; i < tree.itemCount(list); ++i) names.push_back(tree.scalar(tree.item(list, i)));
    return names;
  };
  // Per-track form: each entry of the sequences map is keyed by track name and carries its own
  // order list.
  if (const int seqs = tree.deref(tree.get(root, "sequences")); seqs >= 0) {
    for (int e = 0; e < tree.entryCount(seqs); ++e) {
      all.emplace_back(tree.scalar(tree.keyOf(seqs, e)),
                       entries(tree.deref(tree.get(tree.valueOf(seqs, e), "order"))));
    }
  } else {
    // Combined form: one order list under song, stored under the empty key so that callers can
    // take all.front().
    all.emplace_back("", entries(tree.deref(tree.get(tree.get(root, "song"), "order"))));
  }
  return all;
}

std::vector<Grid> gridsOf(const SongText& song) {
  const SourceTree& tree = song.tree();
  const auto& names = song.compiled().trackNames;
  // The index of a track name in the compiled names, or names.size() when it is not there.
  const auto indexOf = [&](const std::string& n) {
    return static_cast<int>(std::find(names.begin(), names.end(), n) - names.begin());
  };
  std::vector<Grid> grids;
  const auto add = [&](const std::string& track, const std::string& pattern, int lines,
                       const std::vector<std::string>& order) {
    // lineRows starts at 0 and is filled from the parsed lines only once the grid is kept.
    Grid g{track, pattern, indexOf(track), tree.deref(lines), 0, {}, {}};
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] == pattern) g.positions.push_back(static_cast<int>(i));
    }
    auto text = readGrid(tree, g.node, song.file());
    // A grid is dropped when its text cannot be read, when no order position plays it, or when its
    // node has a shared ancestor, which the parameter test shows the editor refuses to edit.
    if (!text || g.positions.empty() || tree.sharedAncestor(g.node) >= 0) return;
    const TrackDesc& tr = song.compiled().song.tracks[g.trackIndex];
    g.lines = text->lines;
    // The row count comes from parsing the author's lines with the track's note and control column
    // counts, so it may differ from the compiled pattern's row count.
    g.lineRows =
        GridLines(text->lines, tr.noteColumns, static_cast<int>(tr.controlKeys.size()), true)
            .rowCount();
    grids.push_back(g);
  };
  const int root = tree.root();
  const auto all = orders(tree);
  if (const int seqs = tree.deref(tree.get(root, "sequences")); seqs >= 0) {
    for (const auto& [track, order] : all) {
      const int pats = tree.deref(tree.get(tree.get(seqs, track), "patterns"));
      for (int e = 0; e < tree.entryCount(pats); ++e) {
        const int v = tree.deref(tree.valueOf(pats, e));
        // A pattern is either a map holding its grid under lines or the grid itself.
        const int lines = tree[v].type == NodeType::Map ? tree.get(v, "lines") : v;
        if (lines >= 0) add(track, tree.scalar(tree.keyOf(pats, e)), lines, order);
      }
    }
    return grids;
  }
  // Combined form: each pattern holds a tracks map from track name to grid, and every grid is
  // played by the single song order.
  const int pats = tree.deref(tree.get(root, "patterns"));
  for (int e = 0; e < tree.entryCount(pats); ++e) {
    const int tracks = tree.deref(tree.get(tree.valueOf(pats, e), "tracks"));
    for (int t = 0; tracks >= 0 && t < tree.entryCount(tracks); ++t) {
      add(tree.scalar(tree.keyOf(tracks, t)), tree.scalar(tree.keyOf(pats, e)),
          tree.valueOf(tracks, t), all.front().second);
    }
  }
  return grids;
}

// The edit changed one run of lines, all of them within [first, last] of the original text.
void expectOneRunWithin(const std::string& before, const std::string& after, int first, int last,
                        size_t maxRemoved, size_t maxAdded) {
  // onlyHunk yields the single changed run; its removed lines span h.line to h.line + removed - 1,
  // counted from 1 as the callers' +1 shows, and the span must fit in [first, last].
  const Hunk h = onlyHunk(before, after);
  EXPECT_LE(h.removed.size(), maxRemoved);
  EXPECT_LE(h.added.size(), maxAdded);
  EXPECT_GE(h.line, first);
  EXPECT_LE(h.line + static_cast<int>(h.removed.size()) - 1, last);
}

// Parameterised by the path of a song source; each test gets the text and the song loaded from it
// fresh.
class CarriedSongs : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    text_ = readSource(GetParam());
    song_ = loaded(text_);
  }
  std::string text_;
  SongText song_;
};

TEST_P(CarriedSongs, CellsAreWrittenAndWrittenBackWithinTheirGrid) {
  const std::vector<Grid> grids = gridsOf(song_);
  ASSERT_FALSE(grids.empty());
  const SongDescription& song = song_.compiled().song;
  // Ceiling division keeps at most kGridsPerSong grids visited: 41 grids give a stride of 2 and 21
  // visited.
  const size_t stride = (grids.size() + kGridsPerSong - 1) / kGridsPerSong;
  int notCanonical = 0;
  for (size_t gi = 0; gi < grids.size(); gi += stride) {
    const Grid& g = grids[gi];
    const TrackDesc& tr = song.tracks[g.trackIndex];
    // The compiled pattern that the first playing position plays; its cells hold the old value and
    // its row count bounds the row.
    const PatternDesc& played = song.patterns[song.orderList[g.positions[0]]];
    // A row inside the lines: the first, the middle or the last, in turn.
    const int row = std::min<int>({(gi / stride) % 3 == 0   ? 0
                                   : (gi / stride) % 3 == 1 ? g.lineRows / 2
                                                            : g.lineRows - 1,
                                   played.rowCount - 1});
    // A grid with no line rows or a played pattern of zero rows gives a negative row and is
    // skipped.
    if (row < 0) continue;
    SCOPED_TRACE(std::string(GetParam()) + ": track " + g.track + ", pattern " + g.pattern +
                 ", row " + std::to_string(row));
    SongEdit edit, back;
    std::string canonical;  // the old cell as the editor writes it
    Played want = playedOf(song);
    // Control columns are edited on tracks that have no note columns and on every odd grid index
    // of tracks that have both.
    const bool control = !tr.controlKeys.empty() && (tr.noteColumns == 0 || gi % 2 == 1);
    if (control) {
      // The column rotates with the row, so row 5 of a track with two control keys edits column 1.
      const int c = row % static_cast<int>(tr.controlKeys.size());
      const ControlCell old = played.control(g.trackIndex, c, row);
      // The new value is 77, or 78 when the old is already 77, so the edit always changes the
      // cell.
      const ControlCell now{1, static_cast<uint8_t>(old.value == 77 ? 78 : 77)};
      edit = SetControl{{g.track, g.pattern, row, c}, now};
      back = SetControl{{g.track, g.pattern, row, c}, old};
      // The old cell written as the editor would write it, with table indices shown by their
      // compiled names.
      canonical = formatControlCell(old, [&](int i) { return song_.compiled().tableNames.at(i); });
      // Every position that plays this pattern shares its cells, so each of them is expected to
      // change.
      for (int p : g.positions) want.positions[p].setControl(g.trackIndex, c, row, now);
    } else {
      const int c = row % tr.noteColumns;
      const uint8_t old = played.note(g.trackIndex, c, row);
      // 49, or 50 when the old note is 49, so the note always changes.
      const uint8_t now = old == 49 ? 50 : 49;
      edit = SetNote{{g.track, g.pattern, row, c}, now};
      back = SetNote{{g.track, g.pattern, row, c}, old};
      canonical = formatNoteCell(old);
      for (int p : g.positions) want.positions[p].setNote(g.trackIndex, c, row, now);
    }
    auto edited = song_.apply(edit);
    ASSERT_TRUE(edited) << edited.status().toString();
    EXPECT_TRUE(samePlayed(want, playedOf(edited->compiled().song)));
    const SourceTree& tree = song_.tree();
    // The change must lie inside the grid node's own lines, removing at most one line and adding
    // at most three.
    expectOneRunWithin(text_, edited->text(), tree.lineOf(tree[g.node].begin) + 1,
                       tree.lineOf(tree[g.node].end) + 1, 1, 3);
    auto restored = edited->apply(back);
    ASSERT_TRUE(restored) << restored.status().toString();
    // The cell comes back as the editor writes it, which is the author's text unless the author
    // spelt it otherwise (f-3 for F-3, Bb1 for A#1).
    const int column = control ? tr.noteColumns + std::get<SetControl>(edit).cell.column
                               : std::get<SetNote>(edit).cell.column;
    const std::string written =
        GridLines(g.lines, tr.noteColumns, static_cast<int>(tr.controlKeys.size()), true)
            .cellAt(row, column);
    // An empty written cell still requires the exact text back; only a nonempty cell spelt
    // otherwise skips the comparison.
    if (!written.empty() && written != canonical) {
      ++notCanonical;
      continue;
    }
    EXPECT_EQ(restored->text(), text_);
  }
  // The count of skipped comparisons is recorded as a test property in gtest's output.
  RecordProperty("cells_spelt_otherwise", notCanonical);
}

TEST_P(CarriedSongs, WrittenParametersAreSetOneStepAwayAndBack) {
  const SourceTree& tree = song_.tree();
  const SongDescription& song = song_.compiled().song;
  // Indices of the track, of the module in its instrument, of the parameter in its kind's list,
  // and the tree node of the written value.
  struct Target {
    int track, module, param, value;
  };
  std::vector<Target> targets;
  const int tracks = tree.deref(tree.get(tree.root(), "tracks"));
  for (int t = 0; t < tree.itemCount(tracks); ++t) {
    const int mods = tree.deref(tree.get(tree.get(tree.item(tracks, t), "instrument"), "modules"));
    for (int m = 0; mods >= 0 && m < tree.itemCount(mods); ++m) {
      const int params = tree.deref(tree.get(tree.item(mods, m), "params"));
      // The tree's module m is read with the kind of compiled module m; a kind with no info
      // contributes no targets.
      const KindInfo* kind = kindInfo(song.tracks[t].instrument.modules[m].kind);
      for (int e = 0; params >= 0 && kind != nullptr && e < tree.entryCount(params); ++e) {
        const std::string name = tree.scalar(tree.keyOf(params, e));
        // A written key becomes a target only when it names a parameter of the kind; unknown keys
        // are passed over.
        for (size_t k = 0; k < kind->params.size(); ++k) {
          if (name == kind->params[k].name)
            targets.push_back({t, m, static_cast<int>(k), tree.valueOf(params, e)});
        }
      }
    }
  }
  ASSERT_FALSE(targets.empty());
  const size_t stride = (targets.size() + kParamsPerSong - 1) / kParamsPerSong;
  int notCanonical = 0;
  for (size_t i = 0; i < targets.size(); i += stride) {
    const Target& x = targets[i];
    const std::string trackName = song_.compiled().trackNames[x.track];
    const std::string moduleName = song_.compiled().moduleNames[x.track][x.module];
    const ParamInfo& p =
        kindInfo(song.tracks[x.track].instrument.modules[x.module].kind)->params[x.param];
    const uint32_t old = song.tracks[x.track].instrument.modules[x.module].params[x.param].raw;
    // Widened to 64 bits so that old plus min cannot wrap; with min 0 and max 10000, raw 10000
    // steps down to 9999 and raw 5 steps up to 6.
    const bool up = int64_t{old} + p.spec.min < p.spec.max;
    const uint32_t now = up ? old + 1 : old - 1;
    SCOPED_TRACE(std::string(GetParam()) + ": " + trackName + "." + moduleName + "." + p.name);
    auto edited = song_.apply(edit::SetParam{trackName, moduleName, p.name, now});
    // A value under a node an alias repeats must be refused with a message naming the anchor, and
    // nothing further is checked.
    if (tree.sharedAncestor(tree.deref(x.value)) >= 0) {
      // Written inside a node an alias repeats: refused, as the contract says.
      ASSERT_FALSE(edited);
      EXPECT_NE(edited.status().message().find("anchored as &"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(edited) << edited.status().toString();
    Played want = playedOf(song);
    // Only the one raw parameter of the compiled song may change; all else that is played must
    // stay equal.
    want.rest.tracks[x.track].instrument.modules[x.module].params[x.param].raw = now;
    EXPECT_TRUE(samePlayed(want, playedOf(edited->compiled().song)));
    // The value's content line, counted from 1; the edit must replace exactly that line.
    const int line = tree.lineOf(tree[x.value].content) + 1;
    expectOneRunWithin(text_, edited->text(), line, line, 1, 1);
    auto restored = edited->apply(edit::SetParam{trackName, moduleName, p.name, old});
    ASSERT_TRUE(restored) << restored.status().toString();
    // The value comes back as the editor writes it, which is the author's text unless the
    // author spelt it otherwise (0.50 for 0.5).
    const SourceNode& v = tree[tree.deref(x.value)];
    // Only scalar values are compared byte for byte, and only when the editor's text for the old
    // raw value matches what the author wrote.
    if (v.type == NodeType::Scalar && paramValueText(old, p, v.value, false) != v.value) {
      ++notCanonical;
      continue;
    }
    EXPECT_EQ(restored->text(), text_);
  }
  RecordProperty("values_spelt_otherwise", notCanonical);
}

TEST_P(CarriedSongs, ModulesAddedAndDeletedAndOrderPositionsMovedGiveTheTextBack) {
  const auto& names = song_.compiled().trackNames;
  for (size_t t = 0; t < names.size(); ++t) {
    SCOPED_TRACE(std::string(GetParam()) + ": track " + names[t]);
    // Adding a Noise module with colour 1 may be refused only where an alias anchor repeats the
    // instrument.
    auto added = song_.apply(AddModule{names[t], "added", "Noise", {{"colour", 1}}});
    if (!added) {
      EXPECT_NE(added.status().message().find("anchored as &"), std::string::npos)
          << added.status().toString();
      continue;
    }
    // The added module is appended after the track's existing modules.
    EXPECT_EQ(added->compiled().song.tracks[t].instrument.modules.back().kind, KIND_NOISE);
    // Deleting the added module must give back the original text byte for byte, not just an equal
    // song.
    auto deleted = added->apply(DeleteModule{names[t], "added"});
    ASSERT_TRUE(deleted) << deleted.status().toString();
    EXPECT_EQ(deleted->text(), text_);
  }
  // With a one-entry order last is 0, so the move runs from position 0 to 0.
  const int last = static_cast<int>(song_.compiled().song.orderList.size()) - 1;
  // Each edit is paired with its inverse; applying both must give the original text.
  for (const auto& [edit, inverse] : std::vector<std::pair<SongEdit, SongEdit>>{
           {MovePosition{0, last}, MovePosition{last, 0}},
           {InsertPosition{1, ""}, DeletePosition{1}},
       }) {
    auto once = song_.apply(edit);
    ASSERT_TRUE(once) << once.status().toString();
    auto back = once->apply(inverse);
    ASSERT_TRUE(back) << back.status().toString();
    EXPECT_EQ(back->text(), text_);
  }
  // A cloned position plays what the position it copies plays.
  auto cloned = song_.apply(ClonePosition{last});
  ASSERT_TRUE(cloned) << cloned.status().toString();
  Played want = playedOf(song_.compiled().song);
  want.positions.push_back(want.positions.back());
  EXPECT_TRUE(samePlayed(want, playedOf(cloned->compiled().song)));
}

INSTANTIATE_TEST_SUITE_P(Songs, CarriedSongs,
                         ::testing::Values("songs/corvalune.yaml", "songs/examples/minimal.yaml",
                                           "songs/examples/tutorial.yaml",
                                           "songs/examples/tutorial_combined.yaml"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // The test name is the file's base name up to its first dot:
                           // songs/examples/tutorial_combined.yaml gives tutorial_combined.
                           n = n.substr(n.rfind('/') + 1);
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace corv::songtool::edit
