/*
 * Prints a decoded SongDescription as song-format text, with generated names in place of the names
 * a stream lacks. trackGrid() turns one track's cells in one pattern into strings, and
 * TrackGrid::lines() aligns them into columns, optionally folding empty rows into counts.
 * dumpSong() writes the song header and order, then the tracks with their instruments' modules,
 * parameters, automation and links, then every pattern and step table. dumpHeader(), dumpTracks()
 * and dumpTables() are shared with the per-track dump, which writes its own sections between them.
 */
#include "tools/songtool/song_dumper.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "engine/modules/kinds.h"
#include "tools/songtool/cells.h"
#include "tools/songtool/dump_text.h"
#include "tools/songtool/units.h"

namespace corv::songtool {

std::string trackName(int t) { return "track" + std::to_string(t); }
std::string patternName(int p) { return "p" + std::to_string(p); }
std::string tableName(int i) { return "table" + std::to_string(i); }

// Note columns come first, then one column per control key. lastRow moves to the last row holding
// a non-empty cell, and callers treat a negative value as a track with nothing in this pattern.
TrackGrid trackGrid(const SongDescription& s, int p, int t) {
  const PatternDesc& pat = s.patterns[p];
  const int tableCount = static_cast<int>(s.tables.size());
  // A table index beyond the song's tables gets an empty name from the namer.
  const TableNamer namer = [&](int i) { return i < tableCount ? tableName(i) : std::string(); };
  const int noteColumns = s.tracks[t].noteColumns;
  const int columns = noteColumns + static_cast<int>(s.tracks[t].controlKeys.size());
  TrackGrid g;
  g.cells.assign(pat.rowCount, std::vector<std::string>(columns));
  for (int r = 0; r < pat.rowCount; ++r) {
    for (int c = 0; c < columns; ++c) {
      bool empty = false;
      if (c < noteColumns) {
        const uint8_t n = pat.note(t, c, r);
        g.cells[r][c] = formatNoteCell(n);
        empty = n == 0;
      } else {
        const ControlCell cell = pat.control(t, c - noteColumns, r);
        g.cells[r][c] = formatControlCell(cell, namer);
        // A control cell counts as empty only when both its type and its value are zero.
        empty = cell.type == 0 && cell.value == 0;
      }
      if (!empty) g.lastRow = r;
    }
  }
  return g;
}

// A row is empty only if every cell's text is one of the two placeholders, "..." or ".".
bool TrackGrid::rowEmpty(int r) const {
  for (size_t c = 0; c < cells[r].size(); ++c) {
    if (cells[r][c] != "..." && cells[r][c] != ".") return false;
  }
  return true;
}

// Column widths come from the first rows rows only. With runs set, each stretch of empty rows
// becomes one count line, and a stretch at the end is also flushed. For example, a note, three
// empty rows and a note give the line, "3", the line.
std::vector<std::string> TrackGrid::lines(int rows, bool runs) const {
  const size_t columns = cells.empty() ? 0 : cells[0].size();
  std::vector<size_t> width(columns, 0);
  for (int r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) width[c] = std::max(width[c], cells[r][c].size());
  }
  std::vector<std::string> result;
  int run = 0;
  for (int r = 0; r < rows; ++r) {
    if (runs && rowEmpty(r)) {
      ++run;
      continue;
    }
    if (run > 0) result.push_back(std::to_string(run));
    run = 0;
    std::string line;
    for (size_t c = 0; c < columns; ++c) {
      std::string cell = cells[r][c];
      // The pad to width + 1 leaves one space between columns. The last column is not padded, so
      // lines carry no trailing blanks.
      if (c + 1 < columns) cell.resize(width[c] + 1, ' ');
      line += cell;
    }
    result.push_back(line);
  }
  if (run > 0) result.push_back(std::to_string(run));
  return result;
}

namespace {

// The kind's table name is lowercased and the index appended, so a kind named Filter at index 3
// gives filter3. A kind without a table gives code<kind>_<index>.
std::string moduleName(const ModuleDesc& m, int index) {
  const KindInfo* info = kindInfo(m.kind);
  if (info == nullptr) return "code" + std::to_string(m.kind) + "_" + std::to_string(index);
  std::string name = info->name;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name + std::to_string(index);
}

// A value by name or in its unit where it is a valid value, else raw (also for the 16-bit ends of
// an automation range).
std::string paramText(uint32_t raw, const ParamInfo& p) {
  // When paramValueText finds no named or unit form, the value is written as a raw map.
  if (auto text = paramValueText(raw, p)) return *text;
  return "{raw: " + std::to_string(raw) + "}";
}

void dumpModule(std::ostream& o, const InstrumentDesc& inst, int index) {
  const ModuleDesc& m = inst.modules[index];
  const KindInfo* info = kindInfo(m.kind);
  const std::string pad = "        ";
  o << "      - name: " << moduleName(m, index) << "\n";
  o << pad << "kind: " << (info != nullptr ? std::string(info->name) : std::to_string(m.kind))
    << "\n";
  if (info == nullptr) {
    // Codes without a table read no parameters.
  } else {
    std::vector<std::string> params;
    std::vector<std::string> automation;
    for (size_t k = 0; k < info->params.size(); ++k) {
      // Parameters beyond those stored in the module are read as a default ParamDesc.
      const ParamDesc p = k < m.params.size() ? m.params[k] : ParamDesc{};
      const ParamInfo& row = info->params[k];
      // A default the compiler would warn about is written out, so the dump compiles quietly.
      if (p.raw != 0 || row.unsetWarning != nullptr)
        params.push_back(std::string(row.name) + ": " + paramText(p.raw, row));
      const bool automatable = (row.spec.automatable & 0xFF) != 0;
      // Automation is written only when the key, low or high differs from -1, 0 and 0.
      if (automatable && (p.key != -1 || p.low != 0 || p.high != 0)) {
        automation.push_back(std::string(row.name) + ": {key: " + std::to_string(p.key) +
                             ", low: " + paramText(p.low, row) +
                             ", high: " + paramText(p.high, row) + "}");
      }
    }
    if (!params.empty()) {
      o << pad << "params:\n";
      for (const std::string& p : params) o << pad << "  " << p << "\n";
    }
    if (!automation.empty()) {
      o << pad << "automation:\n";
      for (const std::string& a : automation) o << pad << "  " << a << "\n";
    }
  }
  std::vector<std::string> inputs;
  // Each of the 16 link slots is checked, and a link of 0 is skipped. An input takes its name from
  // the kind's table where there is one, else its slot number. A target beyond the instrument's
  // modules is written as a raw index.
  for (int j = 0; j < 16; ++j) {
    const uint8_t link = m.links[j];
    if (link == 0) continue;
    const std::string input = info != nullptr && static_cast<size_t>(j) < info->inputs.size()
                                  ? std::string(info->inputs[j].name)
                                  : std::to_string(j);
    const std::string target = link < inst.modules.size() ? moduleName(inst.modules[link], link)
                                                          : "{index: " + std::to_string(link) + "}";
    inputs.push_back(input + ": " + target);
  }
  if (!inputs.empty()) {
    o << pad << "inputs: {";
    for (size_t i = 0; i < inputs.size(); ++i) o << (i ? ", " : "") << inputs[i];
    o << "}\n";
  }
}

void dumpTrack(std::ostream& o, const TrackDesc& t, int index) {
  o << "  - name: " << trackName(index) << "\n";
  o << "    note_columns: " << int{t.noteColumns} << "\n";
  if (!t.controlKeys.empty()) {
    o << "    controls: [";
    for (size_t k = 0; k < t.controlKeys.size(); ++k) {
      o << (k ? ", " : "");
      if (t.controlKeys[k] == NO_AUTOMATION_KEY) {
        o << "none";
      } else {
        o << int{t.controlKeys[k]};
      }
    }
    o << "]\n";
  }
  o << "    volume: " << int{t.volume} << "\n";
  o << "    instrument:\n";
  if (t.instrument.format != 2) o << "      format: " << int{t.instrument.format} << "\n";
  if (t.instrument.modules.empty()) {
    o << "      modules: []\n";
    return;
  }
  o << "      modules:\n";
  for (size_t i = 0; i < t.instrument.modules.size(); ++i)
    dumpModule(o, t.instrument, static_cast<int>(i));
}

void dumpPattern(std::ostream& o, const SongDescription& s, int p) {
  const PatternDesc& pat = s.patterns[p];
  o << "  " << patternName(p) << ":\n";
  o << "    rows: " << int{pat.rowCount} << "\n";
  bool headed = false;
  for (size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackGrid grid = trackGrid(s, p, static_cast<int>(t));
    // Tracks with nothing in this pattern are left out, and the tracks heading is only printed
    // before the first track that is written.
    if (grid.lastRow < 0) continue;
    if (!headed) {
      o << "    tracks:\n";
      headed = true;
    }
    o << "      " << trackName(static_cast<int>(t)) << ": |\n";
    // Lines stop at the last non-empty row and are not folded into counts. The pattern's length
    // comes from the rows line instead.
    for (const std::string& line : grid.lines(grid.lastRow + 1, false))
      o << "        " << line << "\n";
  }
}

void dumpTable(std::ostream& o, const ArpTableDesc& a, int index) {
  o << "  - name: " << tableName(index) << "\n";
  o << "    steps_per_beat: " << int{a.stepsPerBeat} << "\n";
  o << "    steps: " << int{a.stepCount} << "\n";
  if (a.voiceRows == 0) {
    o << "    voices: []\n";
    return;
  }
  o << "    voices:\n";
  for (int l = 0; l < a.voiceRows; ++l) {
    std::string row;
    // The steps of one voice row go into a single quoted string, separated by spaces.
    for (int m = 0; m < a.stepCount; ++m) row += (m ? " " : "") + formatStep(a.step(l, m));
    o << "      - \"" << row << "\"\n";
  }
}

}  // namespace

void dumpHeader(std::ostream& o, const SongDescription& s) {
  o << "song:\n";
  o << "  ticks_per_row: " << int{s.ticksPerRow} << "\n";
  o << "  rows_per_beat: " << int{s.rowsPerBeat} << "\n";
  o << "  master: " << trackName(static_cast<int8_t>(s.masterTrack)) << "\n";
}

void dumpTracks(std::ostream& o, const SongDescription& s) {
  o << "tracks:\n";
  for (size_t t = 0; t < s.tracks.size(); ++t) dumpTrack(o, s.tracks[t], static_cast<int>(t));
}

void dumpTables(std::ostream& o, const SongDescription& s) {
  if (s.tables.empty()) return;
  o << "step_tables:\n";
  for (size_t i = 0; i < s.tables.size(); ++i) dumpTable(o, s.tables[i], static_cast<int>(i));
}

std::string dumpSong(const SongDescription& s) {
  std::ostringstream o;
  dumpHeader(o, s);
  // The order line must follow dumpHeader directly, so that it stays inside the song map.
  o << "  order: [";
  for (size_t i = 0; i < s.orderList.size(); ++i)
    o << (i ? ", " : "") << patternName(s.orderList[i]);
  o << "]\n";
  dumpTracks(o, s);
  o << "patterns:\n";
  // Only patterns up to patternCount() are written.
  for (int p = 0; p < s.patternCount(); ++p) dumpPattern(o, s, p);
  dumpTables(o, s);
  return o.str();
}

}  // namespace corv::songtool
