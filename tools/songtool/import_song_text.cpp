/*
 * Turns an ImportedSong into song-format YAML text, in this order: header comments, the song
 * block, each track with its instrument's module lines, the master track, then each track's
 * sequences and the master's. A track's pattern k covers the L rows that start at row
 * patternStarts[k]*L of its note rows. writeRows prints those rows, folding runs of empty rows
 * into counts, and writeOrder prints the order list. The master's patterns carry only the tempo
 * changes as control cells, so without tempo changes every master pattern is named "rows". The
 * helpers take callbacks for the row text and the pattern names, so tracks and master share them.
 */
#include "tools/songtool/import_song_text.h"

#include <functional>
#include <sstream>
#include <string_view>

#include "tools/songtool/cells.h"
#include "tools/songtool/tempo.h"

namespace corv::songtool {
namespace {

const std::string kMaster = "master";

// Text safe on one comment line.
std::string commentText(std::string_view s) {
  std::string out;
  // Bytes below 0x20 and DEL become '?', so a name or path taken from the file cannot end the
  // comment line early or start a new YAML line.
  for (unsigned char c : s) out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return out;
}

void writeModules(std::ostream& o, std::string_view modules) {
  o << "    instrument:\n      modules:\n";
  // Splits the module text on newlines and indents each line by eight spaces. Empty lines are
  // skipped, which drops the newline each template's raw string starts with.
  size_t at = 0;
  while (at < modules.size()) {
    size_t end = modules.find('\n', at);
    if (end == std::string_view::npos) end = modules.size();
    const std::string_view line = modules.substr(at, end - at);
    if (!line.empty()) o << "        " << line << "\n";
    // Steps past the newline. When no newline is left, end is the size, at becomes size+1 and the
    // loop ends.
    at = end + 1;
  }
}

// One pattern's lines: a line per row, runs of empty rows as their count.
void writeRows(std::ostream& o, int firstRow, int rows,
               const std::function<std::string(int)>& rowText) {
  // Counts consecutive empty rows. flush writes the count only when it is positive, so rows "A",
  // "", "", "B" come out as "A", "2", "B".
  int empty = 0;
  const auto flush = [&] {
    if (empty > 0) o << "        " << empty << "\n";
    empty = 0;
  };
  // The callback alone decides emptiness: an empty string means the row holds nothing to print.
  for (int r = firstRow; r < firstRow + rows; ++r) {
    const std::string text = rowText(r);
    if (text.empty()) {
      ++empty;
      continue;
    }
    flush();
    o << "        " << text << "\n";
  }
  // Writes a run of empty rows left at the pattern's end, so the pattern still spans all its rows.
  flush();
}

void writeOrder(std::ostream& o, const std::vector<int>& order,
                const std::function<std::string(int)>& name) {
  std::string line = "    order: [";
  for (size_t i = 0; i < order.size(); ++i) {
    // A negative entry prints as "-". The last entry carries the closing bracket, and every other
    // entry carries a comma.
    const std::string entry =
        (order[i] < 0 ? std::string("-") : name(order[i])) + (i + 1 < order.size() ? "," : "]");
    // Keeps lines within 100 characters. The continuation indent is twelve spaces, the width of "
    // order: [", so wrapped entries line up under the first one.
    if (line.size() + 1 + entry.size() > 100) {
      o << line << "\n";
      line = "            ";
    } else if (i > 0) {
      line += " ";
    }
    line += entry;
  }
  o << line << "\n";
}

std::string trackRow(const ImportedTrack& t, int r) {
  // Rows past the track's end read as empty, so a last pattern that runs beyond the data is padded
  // with empty rows.
  if (r >= static_cast<int>(t.rows.size())) return {};
  bool any = false;
  std::string s;
  for (int c = 0; c < t.noteColumns; ++c) {
    // A row whose cells are all NOTE_EMPTY yields "" even though its formatted text would not be
    // empty, so writeRows counts it in an empty run.
    any |= t.rows[r][c] != NOTE_EMPTY;
    s += (c ? " " : "") + formatNoteCell(t.rows[r][c]);
  }
  return any ? s : std::string();
}

}  // namespace

std::string importedSongText(const ImportedSong& song, const std::string& source) {
  std::ostringstream o;
  const std::string bpm = tempoText(exactTempo(song.ticksPerRow, song.rowsPerBeat));
  const bool tempoColumn = !song.tempoChanges.empty();
  // Every pattern, track or master, is L rows long, and pattern k begins at row
  // patternStarts[k]*L.
  const int L = song.patternRows;

  o << "# Imported from " << commentText(source) << " by songtool import.\n"
    << "# Rows follow the file's beats: " << song.rowsPerBeat << " rows per beat, patterns of " << L
    << " rows (" << song.patternShape << ").\n"
    << "song:\n"
    << "  ticks_per_row: " << song.ticksPerRow << "  # " << bpm << " BPM; the file starts at "
    << song.fileTempo << "\n"
    << "  rows_per_beat: " << song.rowsPerBeat << "\n"
    << "  master: " << kMaster << "\n\ntracks:\n";
  for (const ImportedTrack& t : song.tracks) {
    o << "  # " << commentText(t.origin) << ", " << t.instrument->meaning << "\n"
      << "  - name: " << t.name << "\n"
      << "    note_columns: " << t.noteColumns << "\n"
      << "    volume: " << t.volume << "\n";
    writeModules(o, t.instrument->modules);
    o << "\n";
  }
  const InstrumentTemplate& master = masterTemplate();
  o << "  # " << master.meaning << "\n"
    << "  - name: " << kMaster << "\n"
    << "    note_columns: 1\n"
    << "    volume: " << song.masterVolume << "  # lower for more tracks: they add up\n";
  // The control column is declared only when the file had tempo changes, because only then do the
  // master's rows hold control cells.
  if (tempoColumn)
    o << "    controls: [none]  # the file's tempo changes: 7:N plays N ticks per row\n";
  writeModules(o, master.modules);

  o << "\nsequences:\n";
  for (const ImportedTrack& t : song.tracks) {
    o << "  " << t.name << ":\n    patterns:\n";
    for (size_t k = 0; k < t.patternStarts.size(); ++k) {
      o << "      p" << k << ": |\n";
      writeRows(o, t.patternStarts[k] * L, L, [&](int r) { return trackRow(t, r); });
    }
    writeOrder(o, t.order, [](int k) { return "p" + std::to_string(k); });
  }
  o << "  " << kMaster << ":\n    patterns:\n";
  // Names the master's patterns for both their headers and the master order. Without tempo changes
  // every index maps to "rows".
  const auto masterName = [&](int k) {
    return song.tempoChanges.empty() ? std::string("rows") : "p" + std::to_string(k);
  };
  for (size_t k = 0; k < song.masterPatternStarts.size(); ++k) {
    o << "      " << masterName(static_cast<int>(k)) << ": |\n";
    // Only rows present in tempoChanges get text. That text is a fixed "... " prefix followed by a
    // set-ticks control cell whose value is cast to uint8_t.
    writeRows(o, song.masterPatternStarts[k] * L, L, [&](int r) {
      auto it = song.tempoChanges.find(r);
      if (it == song.tempoChanges.end()) return std::string();
      return "... " + formatControlCell({CONTROL_SET_TICKS, static_cast<uint8_t>(it->second)},
                                        [](int) { return std::string(); });
    });
  }
  writeOrder(o, song.masterOrder, masterName);
  return o.str();
}

}  // namespace corv::songtool
