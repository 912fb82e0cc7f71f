/*
 * Turns a parsed MIDI file into an imported song and a report of what changed on the way. The
 * file's notes are split into parts. Each part's notes are rounded to rows and given note columns
 * by arrangePart, then written as cells by trackCells. runPass builds each track's patterns and
 * the master's tempo patterns. arrangeImport repeats runPass with a shorter row limit until the
 * distinct pattern combinations fit MAX_PATTERNS, keeping the first pass's choice of tracks. Every
 * note moved or left out is recorded in a Tally of Cases, which becomes the report's moved,
 * dropped and notes sections.
 */
#include "tools/songtool/import_arrange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>
#include <utility>

#include "tools/songtool/cells.h"
#include "tools/songtool/import_parts.h"
#include "tools/songtool/tempo.h"

namespace corv::songtool {
namespace {

constexpr int NOTE_TRACKS = MAX_TRACKS - 1;  // the master is the last track
// A note is its MIDI key less 11: C-0 (1) is key 12 and B-7 (96) key 107, so the names agree.
constexpr int KEY_OFFSET = 11;
constexpr int LOWEST_NOTE = 1;
constexpr int HIGHEST_NOTE = 96;
constexpr int DEFAULT_MICROSECONDS_PER_BEAT = 500000;  // 120 BPM until the file says otherwise

// Rounds to `decimals` places: fixed(1.23456, 3) is "1.235".
std::string fixed(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

// "1 note", "2 notes"; `rest` follows the noun.
std::string counted(int64_t n, const std::string& noun, const std::string& rest = "") {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s") + rest;
}

std::string bpmText(double bpm) { return tempoText(bpm) + " BPM"; }

// The file's ticks against the song's rows, which follow its beats.
struct RowGrid {
  int64_t ticksPerBeat;
  int64_t rowsPerBeat;
  // Rounds tick * rowsPerBeat / ticksPerBeat half up by adding half the divisor. At 480 ticks and
  // 4 rows per beat, tick 60 gives (480 + 480) / 960 = 1 and tick 59 gives (472 + 480) / 960 = 0.
  int64_t nearest(int64_t tick) const {
    return (2 * tick * rowsPerBeat + ticksPerBeat) / (2 * ticksPerBeat);
  }
  // True when the tick falls exactly on a row: tick 120 at 480 ticks and 4 rows per beat is row 1.
  bool onRow(int64_t tick) const { return tick * rowsPerBeat % ticksPerBeat == 0; }
  // The fractional row, used only in report texts.
  double exact(int64_t tick) const {
    return static_cast<double>(tick) * static_cast<double>(rowsPerBeat) /
           static_cast<double>(ticksPerBeat);
  }
};

// The tempo in force at `tick`, which is the last tempo at or before it, else the default. The
// early break relies on tempos being in tick order.
int microsecondsPerBeatAt(const MidiFile& midi, int64_t tick) {
  int us = DEFAULT_MICROSECONDS_PER_BEAT;
  for (const MidiTempo& t : midi.tempos) {
    if (t.tick > tick) break;
    us = t.microsecondsPerBeat;
  }
  return us;
}

// A row lasts ticksPerRow Blocks of 150 frames at 44,100 Hz: the nearest whole number of Blocks
// to a beat's microseconds over the rows per beat (not limited to 1..255).
int64_t blocksPerRow(int microsecondsPerBeat, int rowsPerBeat) {
  // BLOCKS_PER_MINUTE / 60e6 = 294 / 1e6 Blocks per microsecond; rounded half up.
  const int64_t den = int64_t{2} * 1000000 * rowsPerBeat;
  // For 500000 µs a beat at 4 rows per beat, den is 8,000,000 and (294,000,000 + 4,000,000) /
  // 8,000,000 = 37. The exact value is 36.75 Blocks.
  return (int64_t{microsecondsPerBeat} * 294 * 2 + den / 2) / den;
}

// Keys inside C-0..B-7 get their cell name; other keys are shown as the raw MIDI key.
std::string noteName(int key) {
  const int n = key - KEY_OFFSET;
  if (n >= LOWEST_NOTE && n <= HIGHEST_NOTE) return formatNoteCell(static_cast<uint8_t>(n));
  return "MIDI key " + std::to_string(key);
}

std::string located(const MidiNote& n) {
  return "MIDI track " + std::to_string(n.track) + " at " + fixed(n.startSeconds, 3) + " s (tick " +
         std::to_string(n.startTick) + "), " + noteName(n.key);
}

// With 64-row patterns, row 70 reads "row 70 (order position 1, row 6)".
std::string rowPlace(int64_t row, int patternRows) {
  return "row " + std::to_string(row) + " (order position " + std::to_string(row / patternRows) +
         ", row " + std::to_string(row % patternRows) + ")";
}

// The order of these kinds indexes both kDropLabels and the hints built in arrangeImport.
enum Drop { DROP_VOICES, DROP_SHORT, DROP_RANGE, DROP_TWICE, DROP_TRACKS, DROP_SONG, DROP_KINDS };
constexpr const char* kDropLabels[DROP_KINDS] = {
    "more notes at once than voices",  "too short for one row",
    "outside the note range C-0..B-7", "the same note twice on one row (played once)",
    "beyond the track capacity",       "past the song's capacity"};

// A count and the earliest cases.
struct Cases {
  using Key = std::tuple<int64_t, int, int, int>;
  // All cases counted, which may be more than `first` holds.
  int count = 0;
  // At most REPORT_CASES texts, kept in key order: earliest start tick, then track, channel and
  // key.
  std::vector<std::pair<Key, std::string>> first;

  void add(const MidiNote& n, std::string text) {
    add(Key{n.startTick, n.track, n.channel, n.key}, std::move(text));
  }
  // `n` lets one entry stand for many cases, as when a whole part is left out.
  void add(Key key, std::string text, int n = 1) {
    count += n;
    first.emplace_back(key, std::move(text));
    trim();
  }
  void merge(const Cases& other) {
    count += other.count;
    first.insert(first.end(), other.first.begin(), other.first.end());
    trim();
  }
  // Sorting and cutting after every addition keeps the earliest REPORT_CASES by key, whatever the
  // order they arrived in. The stable sort keeps arrival order among equal keys.
  void trim() {
    std::stable_sort(first.begin(), first.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (first.size() > REPORT_CASES) first.resize(REPORT_CASES);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& [key, text] : first) t.push_back(text);
    return t;
  }
};

// What quantising and the capacities did to some notes.
struct Tally {
  Cases dropped[DROP_KINDS];
  Cases movedStarts;
  // Only a count, with no cases listed.
  int movedEnds = 0;
  double largestShiftRows = 0.0;
  double largestShiftMs = 0.0;
  int unreleased = 0;

  // Counts and cases add up; the largest shifts take the maximum of the two tallies.
  void merge(const Tally& o) {
    for (int k = 0; k < DROP_KINDS; ++k) dropped[k].merge(o.dropped[k]);
    movedStarts.merge(o.movedStarts);
    movedEnds += o.movedEnds;
    largestShiftRows = std::max(largestShiftRows, o.largestShiftRows);
    largestShiftMs = std::max(largestShiftMs, o.largestShiftMs);
    unreleased += o.unreleased;
  }
};

// A note that found a row and a column.
struct Kept {
  const MidiNote* note;
  int64_t row;
  int64_t end;  // the row of its release (drums: the next row, never written)
  // Index among the track's note columns; it is also the cell's index within a row.
  int column;
};

// The inputs every part of a pass reads.
struct Context {
  const MidiFile& midi;
  RowGrid grid;
  int patternRows;
};

// Quantises a part's notes and gives each a note column: the column where the same key played
// last if it is free, else the free column released longest ago (so release tails ring on), else
// a new one. A drum plays in its kind's column.
std::vector<Kept> arrangePart(const Context& cx, const Part& part, int64_t rowLimit, Tally& tally) {
  // UNUSED marks a column no note of this part has taken yet, as distinct from one whose note has
  // ended.
  constexpr int64_t UNUSED = -1;
  std::array<int64_t, MAX_NOTE_COLUMNS> busyUntil;
  std::array<int, MAX_NOTE_COLUMNS> lastKey;
  busyUntil.fill(UNUSED);
  lastKey.fill(-1);
  // Rows where a key already started in this part, so the same key on the same row is dropped.
  std::set<std::pair<int64_t, int>> started;  // (row, key)
  std::vector<Kept> kept;
  // By row, then key: a chord's notes take the columns from low to high.
  std::vector<const MidiNote*> notes = part.notes;
  // Sorted by rounded row, not by tick, so notes that round to one row sort by key. The stable
  // sort keeps file order for equal pairs.
  std::stable_sort(notes.begin(), notes.end(), [&](const MidiNote* a, const MidiNote* b) {
    return std::pair(cx.grid.nearest(a->startTick), a->key) <
           std::pair(cx.grid.nearest(b->startTick), b->key);
  });
  for (const MidiNote* n : notes) {
    const int note = n->key - KEY_OFFSET;
    // Range is checked first, so a note out of range is reported as such even when it also lies
    // past the song.
    if (note < LOWEST_NOTE || note > HIGHEST_NOTE) {
      tally.dropped[DROP_RANGE].add(*n, located(*n));
      continue;
    }
    const int64_t row = cx.grid.nearest(n->startTick);
    if (row >= rowLimit) {
      tally.dropped[DROP_SONG].add(*n, located(*n) + ", " + rowPlace(row, cx.patternRows));
      continue;
    }
    // Drums occupy their column for one row only; other notes end at their rounded end. At 480/4,
    // a note from tick 0 to 100 ends on row (800 + 480) / 960 = 1 and is kept. One from tick 0 to
    // 50 ends on row 0 and is dropped as too short.
    const int64_t end = part.drums() ? row + 1 : cx.grid.nearest(n->endTick);
    if (end <= row) {
      tally.dropped[DROP_SHORT].add(
          *n, located(*n) + ", " + std::to_string(n->endTick - n->startTick) + " ticks (" +
                  fixed(cx.grid.exact(n->endTick - n->startTick), 2) + " row)");
      continue;
    }
    if (started.count({row, n->key})) {
      tally.dropped[DROP_TWICE].add(*n, located(*n) + ", " + rowPlace(row, cx.patternRows));
      continue;
    }
    int first = 0;
    int count = MAX_NOTE_COLUMNS;
    // A drum may only take columns in its kind's range; other notes may take any column.
    if (part.drums()) {
      const DrumColumns dc = drumColumns(n->key);
      first = dc.first;
      count = dc.count;
    }
    // Free means used before and released by this row. Never-used columns are tried last, so
    // existing columns are reused before a new one opens, which keeps noteColumns low.
    const auto isFree = [&](int c) { return busyUntil[c] != UNUSED && busyUntil[c] <= row; };
    int chosen = -1;
    // First choice: a free column whose last note had the same key.
    for (int c = first; c < first + count && chosen < 0; ++c) {
      if (isFree(c) && lastKey[c] == n->key) chosen = c;
    }
    if (chosen < 0) {
      // Second choice: the free column released earliest.
      for (int c = first; c < first + count; ++c) {
        if (isFree(c) && (chosen < 0 || busyUntil[c] < busyUntil[chosen])) chosen = c;
      }
    }
    // Last choice: the lowest column never used.
    for (int c = first; c < first + count && chosen < 0; ++c) {
      if (busyUntil[c] == UNUSED) chosen = c;
    }
    if (chosen < 0) {
      const std::string busy =
          part.drums() ? "the " + std::string(drumColumns(n->key).kind) + " column is busy"
                       : "all " + std::to_string(MAX_NOTE_COLUMNS) + " columns are busy";
      tally.dropped[DROP_VOICES].add(
          *n, located(*n) + ": " + busy + " at " + rowPlace(row, cx.patternRows));
      continue;
    }
    // The column stays taken until the note's end row.
    busyUntil[chosen] = end;
    lastKey[chosen] = n->key;
    started.insert({row, n->key});
    // Off-grid starts are reported with their shift. At 500000 µs a beat and 4 rows per beat a row
    // lasts 125 ms, so a 0.25-row shift is 31.25 ms.
    if (!cx.grid.onRow(n->startTick)) {
      const double exact = cx.grid.exact(n->startTick);
      const double shift = std::abs(exact - static_cast<double>(row));
      const double msPerRow = microsecondsPerBeatAt(cx.midi, n->startTick) / 1000.0 /
                              static_cast<double>(cx.grid.rowsPerBeat);
      tally.largestShiftRows = std::max(tally.largestShiftRows, shift);
      tally.largestShiftMs = std::max(tally.largestShiftMs, shift * msPerRow);
      tally.movedStarts.add(*n, located(*n) + ": from row " + fixed(exact, 2) + " to " +
                                    rowPlace(row, cx.patternRows));
    }
    // Drum ends are never written, so only other notes count moved ends.
    if (!part.drums() && !cx.grid.onRow(n->endTick)) ++tally.movedEnds;
    if (n->unreleased) ++tally.unreleased;
    kept.push_back({n, row, end, chosen});
  }
  return kept;
}

// The cells of a part's kept notes: each note at its row, and a release where it ends unless
// another note of its column starts there (drums ring out instead).
ImportedTrack trackCells(const Part& part, const std::vector<Kept>& kept, int64_t rowLimit) {
  ImportedTrack t;
  // Grows the rows to reach `row`. The reference it returns is used at once, before any further
  // growth could move it.
  const auto cell = [&](int64_t row, int column) -> uint8_t& {
    if (static_cast<int64_t>(t.rows.size()) <= row) t.rows.resize(row + 1, NoteRow{});
    return t.rows[row][column];
  };
  for (const Kept& k : kept) {
    // Releases are written before any note, so a note starting on another note's release row and
    // column replaces the release. The NOTE_EMPTY check keeps a release from replacing a cell that
    // already holds one. Releases at or past the row limit are not written.
    if (!part.drums() && k.end < rowLimit) {
      uint8_t& c = cell(k.end, k.column);
      if (c == NOTE_EMPTY) c = NOTE_RELEASE;
    }
  }
  for (const Kept& k : kept) {
    cell(k.row, k.column) = static_cast<uint8_t>(k.note->key - KEY_OFFSET);
    // The track's width is its highest used column plus one.
    t.noteColumns = std::max(t.noteColumns, k.column + 1);
  }
  t.notes = static_cast<int>(kept.size());
  return t;
}

// Which of a track's patterns each position plays: positions with equal rows share one.
template <class RowKey>
void slicePatterns(int positions, int patternRows, bool alwaysPlays, RowKey rowKey,
                   std::vector<int>& order, std::vector<int>& starts) {
  // Maps a position's row content to a pattern id; `starts` holds the first position of each id.
  std::map<std::string, int> ids;
  order.clear();
  starts.clear();
  for (int p = 0; p < positions; ++p) {
    std::string key;
    bool any = false;
    for (int r = p * patternRows; r < (p + 1) * patternRows; ++r) any |= rowKey(r, key);
    // A position with nothing in it plays no pattern (-1), unless alwaysPlays is set, as it is for
    // the master.
    if (!any && !alwaysPlays) {
      order.push_back(-1);
      continue;
    }
    // Positions with equal content get the same id; a new content takes the next id.
    auto [it, fresh] = ids.emplace(key, static_cast<int>(starts.size()));
    if (fresh) starts.push_back(p);
    order.push_back(it->second);
  }
}

// What became of a part in a pass.
enum class Fate : char { Silent, Track, OverCapacity };

struct Pass {
  ImportedSong song;
  Tally tally;
  std::vector<Fate> fates;
  int fitting = 0;  // order positions within the pattern capacity
  int tempoMoved = 0;
  Cases tempoCases;
  std::vector<std::string> tempoClamped;
};

// One arrangement of every part within rowLimit rows. The first pass decides which parts become
// tracks (the first NOTE_TRACKS with notes); a later pass keeps that decision.
Pass runPass(const Context& cx, const std::vector<Part>& parts, int64_t rowLimit,
             const std::vector<Fate>* decided) {
  Pass pass;
  // A part that keeps no notes stays Silent and becomes no track.
  pass.fates.assign(parts.size(), Fate::Silent);
  ImportedSong& song = pass.song;
  int64_t lastStart = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    Tally own;
    std::vector<Kept> kept;
    // A part already over capacity is not arranged again, so its notes are neither tallied twice
    // nor written.
    if (!decided || (*decided)[i] != Fate::OverCapacity)
      kept = arrangePart(cx, part, rowLimit, own);
    // In the first pass a part is over capacity when it keeps notes and every note track is taken.
    // A later pass repeats the first pass's decision.
    const bool over = decided
                          ? (*decided)[i] == Fate::OverCapacity
                          : !kept.empty() && static_cast<int>(song.tracks.size()) == NOTE_TRACKS;
    if (over) {
      // Every note of the part is left out, whatever else would have become of it.
      const MidiNote& n = *part.notes.front();
      // One entry, keyed by the part's first note, stands for all its notes. The part's own tally
      // is dropped, so those notes are counted only here.
      pass.tally.dropped[DROP_TRACKS].add(
          Cases::Key{n.startTick, n.track, n.channel, n.key},
          "MIDI track " + std::to_string(part.track) + ", channel " +
              std::to_string(part.channel + 1) + ": " +
              counted(static_cast<int64_t>(part.notes.size()), "note"),
          static_cast<int>(part.notes.size()));
      pass.fates[i] = Fate::OverCapacity;
      continue;
    }
    pass.tally.merge(own);
    if (kept.empty()) continue;
    pass.fates[i] = Fate::Track;
    // The latest start over all tracks decides how many positions the song has.
    for (const Kept& k : kept) lastStart = std::max(lastStart, k.row);
    ImportedTrack t = trackCells(part, kept, rowLimit);
    t.name = part.name;
    t.origin = part.origin;
    t.instrument = part.instrument;
    // Voices add up: a track's level grows with the square root of its columns.
    t.volume = part.drums() ? part.volume
                            : static_cast<int>(std::lround(part.volume / std::sqrt(t.noteColumns)));
    song.tracks.push_back(std::move(t));
  }

  // Tempo: the first one sets ticks_per_row; each later one that changes it is a 7:N cell.
  const int rpb = static_cast<int>(cx.grid.rowsPerBeat);
  // Ticks per row must lie in 1..255. At 1 row per beat, 30 BPM (2,000,000 µs) needs
  // (1,176,000,000 + 1,000,000) / 2,000,000 = 588, so it is clamped to 255 and a note records the
  // tempo it plays at.
  const auto clamped = [&](const MidiTempo& t) {
    const int64_t blocks = blocksPerRow(t.microsecondsPerBeat, rpb);
    const int tpr = static_cast<int>(std::clamp<int64_t>(blocks, 1, 255));
    if (blocks != tpr) {
      pass.tempoClamped.push_back("tempo " + bpmText(60e6 / t.microsecondsPerBeat) + " at " +
                                  fixed(t.seconds, 3) + " s needs " + std::to_string(blocks) +
                                  " ticks per row at " + std::to_string(rpb) +
                                  " rows per beat; it plays at " + bpmText(exactTempo(tpr, rpb)) +
                                  " (ticks per row " + std::to_string(tpr) + ")");
    }
    return tpr;
  };
  MidiTempo first{0, DEFAULT_MICROSECONDS_PER_BEAT, 0.0};
  std::map<int, int> changes;
  for (const MidiTempo& t : cx.midi.tempos) {
    // A tempo at tick 0 is the starting tempo, not a change; if there are several, the last one
    // wins.
    if (t.tick == 0) {
      first = t;
      continue;
    }
    // Changes are kept by rounded row, so a later change that rounds to the same row replaces an
    // earlier one.
    const int64_t row = cx.grid.nearest(t.tick);
    if (row >= rowLimit) continue;
    if (!cx.grid.onRow(t.tick)) {
      ++pass.tempoMoved;
      pass.tempoCases.add(Cases::Key{t.tick, 0, 0, 0},
                          "at " + fixed(t.seconds, 3) + " s (tick " + std::to_string(t.tick) +
                              "): " + bpmText(60e6 / t.microsecondsPerBeat) + " from row " +
                              fixed(cx.grid.exact(t.tick), 2) + " to " +
                              rowPlace(row, cx.patternRows));
    }
    changes[static_cast<int>(row)] = clamped(t);
  }
  song.ticksPerRow = clamped(first);
  song.rowsPerBeat = rpb;
  song.patternRows = cx.patternRows;
  song.fileTempo = bpmText(60e6 / first.microsecondsPerBeat);
  // A change that rounds to row 0 replaces the starting tempo.
  if (auto it = changes.find(0); it != changes.end()) {
    song.ticksPerRow = it->second;
    changes.erase(it);
  }

  // The song ends with the pattern of its last note: a release after it is left to the song's
  // end, which releases every voice.
  const int L = cx.patternRows;
  // The last start on row 130 with 64-row patterns gives 130 / 64 + 1 = 3 positions. A song with
  // no tracks still gets 1 position.
  song.positions = static_cast<int>(lastStart / L + 1);
  const int64_t endRow = int64_t{song.positions} * L;
  for (ImportedTrack& t : song.tracks) {
    // Releases that fall past the last pattern are cut off.
    if (static_cast<int64_t>(t.rows.size()) > endRow) t.rows.resize(endRow);
  }
  int current = song.ticksPerRow;
  // The map walks rows in order; a change to the tempo already playing writes no cell.
  for (const auto& [row, tpr] : changes) {
    if (row >= endRow) break;
    if (tpr != current) song.tempoChanges[row] = tpr;
    current = tpr;
  }

  for (ImportedTrack& t : song.tracks) {
    slicePatterns(
        song.positions, L, false,
        [&](int r, std::string& key) {
          bool any = false;
          for (int c = 0; c < t.noteColumns; ++c) {
            const uint8_t v = r < static_cast<int>(t.rows.size()) ? t.rows[r][c] : 0;
            key += static_cast<char>(v);
            any |= v != 0;
          }
          return any;
        },
        t.order, t.patternStarts);
  }
  slicePatterns(
      song.positions, L, true,
      [&](int r, std::string& key) {
        auto it = song.tempoChanges.find(r);
        key += static_cast<char>(it == song.tempoChanges.end() ? 0 : it->second);
        return it != song.tempoChanges.end();
      },
      song.masterOrder, song.masterPatternStarts);

  // Tracks add up: the master's volume falls with the square root of their count.
  song.masterVolume = static_cast<int>(
      std::lround(255.0 * std::min(1.0, 1.6 / std::sqrt(std::max<size_t>(1, song.tracks.size())))));

  // The stream holds one pattern per distinct combination of the tracks' patterns.
  std::set<std::vector<int>> combinations;
  // If every position's combination fits, all positions fit.
  pass.fitting = song.positions;
  for (int p = 0; p < song.positions; ++p) {
    std::vector<int> key;
    for (const ImportedTrack& t : song.tracks) key.push_back(t.order[p]);
    key.push_back(song.masterOrder[p]);
    // The first position that would need a combination beyond MAX_PATTERNS ends the fitting part;
    // the positions before it fit.
    if (!combinations.count(key) && static_cast<int>(combinations.size()) == MAX_PATTERNS) {
      pass.fitting = p;
      break;
    }
    combinations.insert(key);
  }
  return pass;
}

// A bar is rowsPerBeat * num * 4 / den rows when that is whole. For 4/4 at 4 rows per beat that is
// 16, and 6/8 gives 12. As many as 4 bars are taken when they fit MAX_ROWS, else as many as 4
// beats.
int defaultPatternRows(const MidiFile& midi, int rowsPerBeat, std::string& shape) {
  const int num = midi.timeSignatureNumerator;
  const int den = midi.timeSignatureDenominator;
  const std::string signature = std::to_string(num) + "/" + std::to_string(den);
  if (rowsPerBeat * num * 4 % den == 0) {
    const int bar = rowsPerBeat * num * 4 / den;
    for (int bars = 4; bars >= 1; --bars) {
      if (bar * bars <= MAX_ROWS) {
        shape = std::to_string(bars) + (bars == 1 ? " bar of " : " bars of ") + signature;
        return bar * bars;
      }
    }
  }
  const int beats = std::min(4, MAX_ROWS / rowsPerBeat);
  shape = std::to_string(beats) + (beats == 1 ? " beat" : " beats");
  return beats * rowsPerBeat;
}

// A report entry with the total count and the earliest case texts.
ReportItem item(std::string label, std::string hint, const Cases& cases) {
  return {std::move(label), std::move(hint), cases.count, cases.texts()};
}

}  // namespace

ArrangedImport arrangeImport(const MidiFile& midi, const ImportOptions& options) {
  ArrangedImport out;
  std::string shape;
  int patternRows = options.patternRows;
  // A pattern length of 0 or less asks for one chosen from the time signature.
  if (patternRows <= 0) {
    patternRows = defaultPatternRows(midi, options.rowsPerBeat, shape);
  } else {
    shape = "as asked";
  }
  const Context cx{midi, RowGrid{midi.ticksPerBeat, options.rowsPerBeat}, patternRows};

  const FileParts split = splitParts(midi);
  const std::vector<Part>& parts = split.parts;

  // The order positions limit the rows; the distinct patterns may cut the song shorter, and a
  // second pass leaves out what lies past that cut (the rows before it do not change).
  int64_t rowLimit = int64_t{MAX_ORDER} * patternRows;
  // Names the limit that cut the song, for the DROP_SONG hint.
  std::string limit = "at most " + std::to_string(MAX_ORDER) + " order positions";
  Pass pass = runPass(cx, parts, rowLimit, nullptr);
  // Each further pass arranges within the rows of the positions that fitted last time. It ends
  // once every position of the pass fits.
  while (pass.fitting < pass.song.positions) {
    rowLimit = int64_t{pass.fitting} * patternRows;
    limit = "at most " + std::to_string(MAX_PATTERNS) + " distinct patterns";
    const std::vector<Fate> decided = pass.fates;
    pass = runPass(cx, parts, rowLimit, &decided);
  }
  out.song = std::move(pass.song);
  out.song.patternShape = shape;
  ImportedSong& song = out.song;
  // The tally of the final pass, which holds only what that pass kept or left out.
  const Tally& tally = pass.tally;

  ImportReport& r = out.report;
  for (const ImportedTrack& t : song.tracks) {
    r.summary.push_back("track " + t.name + ": " + t.origin + ", " +
                        counted(t.noteColumns, "note column") + ", " + counted(t.notes, "note"));
  }
  if (!song.tracks.empty()) {
    r.summary.push_back("track master: the mix and a reverb" +
                        (song.tempoChanges.empty()
                             ? std::string()
                             : "; " + counted(static_cast<int64_t>(song.tempoChanges.size()),
                                              "tempo change", " as 7:N in its control column")));
  }
  const double played = exactTempo(song.ticksPerRow, song.rowsPerBeat);
  // Compared with the tempo at tick 0, not with any later change.
  const double fileBpm = 60e6 / microsecondsPerBeatAt(midi, 0);
  // Positive when the song plays slower than the file: the percentage is taken of the file's
  // tempo.
  const double off = (fileBpm - played) / fileBpm * 100.0;
  r.summary.push_back("tempo: rows follow beats, " + std::to_string(song.rowsPerBeat) +
                      " rows per beat; the file's " + song.fileTempo + " plays as " +
                      std::to_string(song.ticksPerRow) + " ticks per row, " + bpmText(played) +
                      (std::abs(off) < 0.005 ? std::string(" exactly")
                                             : " (" + fixed(std::abs(off), 2) + "% " +
                                                   (off > 0 ? "slower" : "faster") + ")"));
  r.summary.push_back("patterns: " + std::to_string(song.patternRows) + " rows (" + shape + "), " +
                      counted(song.positions, "order position"));

  if (tally.movedStarts.count > 0) {
    r.moved.push_back(item("note starts moved to the nearest row",
                           "by at most " + fixed(tally.largestShiftRows, 2) + " row, " +
                               fixed(tally.largestShiftMs, 0) + " ms",
                           tally.movedStarts));
  }
  if (tally.movedEnds > 0)
    r.moved.push_back({"note ends moved to the nearest row", "", tally.movedEnds, {}});
  if (pass.tempoMoved > 0)
    r.moved.push_back(item("tempo changes moved to the nearest row", "", pass.tempoCases));

  // Indexed like Drop; the same-note-twice kind has no hint. The song hint uses the final row
  // limit.
  const std::string hints[DROP_KINDS] = {
      std::to_string(MAX_NOTE_COLUMNS) + " note columns a track; a drum kind has its own column",
      "start and end round to the same row; a larger --rows-per-beat keeps more",
      "MIDI keys 12..107",
      "",
      std::to_string(NOTE_TRACKS) + " tracks and the master",
      "cut at order position " + std::to_string(rowLimit / patternRows) + ": " + limit +
          "; a larger --pattern-rows fits more"};
  for (int k = 0; k < DROP_KINDS; ++k) {
    if (tally.dropped[k].count > 0)
      r.dropped.push_back(item(kDropLabels[k], hints[k], tally.dropped[k]));
  }

  int lowVelocity = 127;
  int highVelocity = 0;
  for (const MidiNote& n : midi.notes) {
    lowVelocity = std::min(lowVelocity, n.velocity);
    highVelocity = std::max(highVelocity, n.velocity);
  }
  // Only reported when velocities differ; with no notes, 127 against 0 reports nothing.
  if (lowVelocity < highVelocity) {
    r.notes.push_back(
        "velocities are not kept: every note starts at full level (the file's range " +
        std::to_string(lowVelocity) + ".." + std::to_string(highVelocity) + ")");
  }
  if (tally.unreleased > 0) {
    r.notes.push_back(counted(tally.unreleased, "note") +
                      " without a note-off: each ends where its MIDI track ends");
  }
  for (const std::string& s : pass.tempoClamped) r.notes.push_back(s);
  std::vector<std::string> ignored;
  // Adds a count to the list only when it is above zero.
  const auto count = [&](int n, const std::string& noun, const std::string& rest = "") {
    if (n > 0) ignored.push_back(counted(n, noun, rest));
  };
  count(midi.ignored.pitchBends, "pitch bend");
  count(midi.ignored.controllers, "controller change");
  count(midi.ignored.aftertouch, "aftertouch message");
  count(midi.ignored.sysex, "system exclusive message");
  count(split.laterPrograms, "program change", " after a track's first note");
  count(split.laterVolumes, "channel volume change", " after a track's first note");
  if (!ignored.empty()) {
    std::string s = "ignored:";
    // The first item follows a space and the rest follow ", ".
    for (size_t i = 0; i < ignored.size(); ++i) s += (i ? ", " : " ") + ignored[i];
    r.notes.push_back(s);
  }
  return out;
}

}  // namespace corv::songtool
