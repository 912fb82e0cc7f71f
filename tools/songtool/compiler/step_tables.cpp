/*
 * Compiles the step_tables list. For each entry, stepTable first appends an ArpTableDesc and a
 * placeholder name "#index", so tables and tableNames keep the same indices even when an entry is
 * malformed. It then reads the name into cx.tableIndex, where pattern control cells look tables
 * up, along with steps_per_beat and the voice rows parsed from step text. The step count defaults
 * to the longest row's length, and an explicit `steps` may raise it.
 */
#include "tools/songtool/compiler/step_tables.h"

#include <algorithm>
#include <cstdint>

#include "tools/songtool/cells.h"
#include "tools/songtool/compiler/cell_lines.h"
#include "tools/songtool/compiler/suggestions.h"

namespace corv::songtool {
namespace {

// A table's name: not "none" and not a number, which a control cell "10:x" would read otherwise.
void tableName(CompileContext& cx, const YAML::Node& t, int index) {
  if (!t["name"]) {
    cx.missing(t, "name", "a step table needs a 'name'");
    return;
  }
  auto nm = cx.name(t["name"], "a step table name");
  if (!nm) return;
  // Any name that parses as an integer is rejected.
  if (*nm == "none" || parseInteger(*nm, INT64_MIN / 2, INT64_MAX / 2)) {
    cx.error(t["name"], "a step table cannot be named " + quoted(*nm) + " (10:" + *nm +
                            " means something else)");
  } else if (!cx.tableIndex.emplace(*nm, index).second) {
    cx.error(t["name"], "duplicate step table name " + quoted(*nm));
  }
  // The name replaces the placeholder even when it is rejected or a duplicate. For a duplicate,
  // tableIndex keeps the first table's index, because emplace does not overwrite.
  cx.out.tableNames.back() = *nm;
}

// The steps of one voice row (a step that does not parse is reported and kept as a rest).
std::vector<ArpStep> voiceRow(CompileContext& cx, const YAML::Node& v) {
  std::vector<ArpStep> steps;
  // A row may span several text lines, and the tokens of all of them form one row.
  if (!v.IsScalar()) {
    cx.error(v, "a voice row is one line of steps");
    return steps;
  }
  for (const TextLine& line : textLines(cx, v)) {
    for (const Token& tok : splitCells(line.text)) {
      if (auto st = parseStep(tok.text)) {
        steps.push_back(*st);
      } else {
        cx.error(line.at(tok.offset), st.status().message());
        // A default ArpStep fills the place of a step that fails to parse, so the steps after it
        // keep their positions.
        steps.push_back(ArpStep{});
      }
    }
  }
  // The row is reported but kept whole.
  if (steps.size() > 255) cx.error(v, "a voice row has at most 255 steps");
  return steps;
}

// The voice rows of a table; returns the length of the longest.
size_t voiceRows(CompileContext& cx, const YAML::Node& voices, ArpTableDesc& a) {
  if (!voices || voices.IsNull()) return 0;
  if (!voices.IsSequence()) {
    cx.error(voices, "voices must be a list of voice rows");
    return 0;
  }
  // The error points at the first surplus row, and every row is still parsed.
  if (voices.size() > static_cast<size_t>(MAX_ARP_VOICE_ROWS)) {
    cx.error(voices[MAX_ARP_VOICE_ROWS], "too many voice rows: " + std::to_string(voices.size()) +
                                             " (at most " + std::to_string(MAX_ARP_VOICE_ROWS) +
                                             ")");
  }
  size_t longest = 0;
  for (const auto& v : voices) {
    a.rows.push_back(voiceRow(cx, v));
    longest = std::max(longest, a.rows.back().size());
  }
  a.voiceRows = static_cast<uint8_t>(a.rows.size());
  return longest;
}

void stepTable(CompileContext& cx, const YAML::Node& t) {
  const int index = static_cast<int>(cx.out.song.tables.size());
  cx.out.song.tables.emplace_back();
  cx.out.tableNames.push_back("#" + std::to_string(index));
  ArpTableDesc& a = cx.out.song.tables.back();
  if (!cx.checkMap(t, "step table " + std::to_string(index),
                   {"name", "steps_per_beat", "steps", "voices"})) {
    return;
  }
  tableName(cx, t, index);
  if (!t["steps_per_beat"]) {
    cx.missing(t, "steps_per_beat",
               "step table " + quoted(cx.out.tableNames.back()) + " needs 'steps_per_beat'");
  } else if (auto v = cx.integer(t["steps_per_beat"], 0, 255, "steps_per_beat")) {
    a.stepsPerBeat = static_cast<uint8_t>(*v);
  }
  const size_t longest = voiceRows(cx, t["voices"], a);
  // With no explicit `steps`, the count is the longest row, capped at 255.
  a.stepCount = static_cast<uint8_t>(std::min<size_t>(longest, 255));
  // An explicit step count may pad the rows with rests, never cut them.
  if (const YAML::Node steps = t["steps"]) {
    if (auto v = cx.integer(steps, 0, 255, "steps")) {
      // With rows of 6 steps, `steps: 8` pads them to 8. `steps: 4` is reported, and the value
      // read is still stored.
      if (static_cast<size_t>(*v) < longest) {
        cx.error(steps, "steps is " + std::to_string(*v) + " but a voice row has " +
                            std::to_string(longest) + " steps");
      }
      a.stepCount = static_cast<uint8_t>(*v);
    }
  }
}

}  // namespace

void compileStepTables(CompileContext& cx, const YAML::Node& n) {
  if (!n || n.IsNull()) return;
  if (!n.IsSequence()) {
    cx.error(n, "step_tables must be a list");
    return;
  }
  // The error points at the first surplus table, and every table is still compiled.
  if (n.size() > static_cast<size_t>(MAX_ARP_TABLES)) {
    cx.error(n[MAX_ARP_TABLES], "too many step tables: " + std::to_string(n.size()) + " (at most " +
                                    std::to_string(MAX_ARP_TABLES) + ")");
  }
  for (const auto& t : n) stepTable(cx, t);
}

}  // namespace corv::songtool
