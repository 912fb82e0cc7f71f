#include "tools/songtool/song_compiler.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "engine/graph/instrument.h"
#include "engine/graph/kinds.h"
#include "engine/song/stream_codec.h"
#include "engine/song/stream_error.h"
#include "tools/songtool/cells.h"
#include "tools/songtool/file_io.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// ---- Positions ----

SourcePos posOf(const YAML::Node& n) {
  const YAML::Mark m = n.Mark();
  if (m.line < 0) return {};
  return {m.line + 1, m.column + 1};
}

// One line of cell text and where its characters sit in the source.
struct TextLine {
  std::string text;
  SourcePos start;     // position of text[0]
  bool exact = false;  // false: every offset maps to `start` (a form whose columns are unknown)
  SourcePos at(size_t offset) const {
    return exact ? SourcePos{start.line, start.column + static_cast<int>(offset)} : start;
  }
};

struct Token {
  std::string_view text;
  size_t offset;
};

// Cells are separated by spaces or tabs; a carriage return of a CRLF file counts as a blank too.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<Token> splitCells(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) tokens.push_back({line.substr(start, i - start), start});
  }
  return tokens;
}

// ---- Names ----

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// " (did you mean 'x'?)" or the list of choices.
std::string suggest(std::string_view name, const std::vector<std::string>& choices) {
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& c : choices) {
    const size_t d = editDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  if (!best.empty()) return " (did you mean '" + best + "'?)";
  if (choices.empty()) return " (there are none)";
  std::string list;
  for (const std::string& c : choices) list += (list.empty() ? "" : ", ") + c;
  return " (expected one of: " + list + ")";
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// ---- The compiler ----

struct ModuleSource {
  std::string name;
  YAML::Node node;
  uint32_t kind = 0;
  bool kindOk = false;
};

class Compiler {
 public:
  Compiler(const std::string& text, Diagnostics& diag) : diag_(diag) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
  }

  std::optional<CompiledSong> run(const YAML::Node& root);

 private:
  void error(const YAML::Node& n, const std::string& message) { diag_.error(posOf(n), message); }
  void error(SourcePos p, const std::string& message) { diag_.error(p, message); }

  // Reports keys outside `allowed` and keys given twice; false when the node is not a map.
  bool checkMap(const YAML::Node& n, const std::string& what,
                const std::vector<std::string>& allowed);
  std::optional<long long> integer(const YAML::Node& n, long long lo, long long hi,
                                   const std::string& what);
  std::optional<std::string> name(const YAML::Node& n, const std::string& what);
  std::vector<TextLine> textLines(const YAML::Node& n);

  void song(const YAML::Node& n);
  void tracks(const YAML::Node& n);
  void track(const YAML::Node& n, int index);
  void instrument(const YAML::Node& n, TrackDesc& track, const std::string& trackName);
  void moduleBody(const ModuleSource& src, ModuleDesc& m, const std::map<std::string, int>& names,
                  const std::string& where);
  std::optional<uint32_t> paramRaw(const YAML::Node& v, const ParamInfo& p, uint32_t kind,
                                   const std::string& what, bool automationEnd);
  void tables(const YAML::Node& n);
  void patterns(const YAML::Node& n);
  void patternTrack(const YAML::Node& grid, PatternDesc& pattern, int t, const std::string& where);
  void order(const YAML::Node& songNode, const YAML::Node& n);

  Diagnostics& diag_;
  std::vector<std::string> lines_;
  CompiledSong out_;
  std::map<std::string, int> trackIndex_;
  std::map<std::string, int> patternIndex_;
  std::map<std::string, int> tableIndex_;
};

bool Compiler::checkMap(const YAML::Node& n, const std::string& what,
                        const std::vector<std::string>& allowed) {
  if (!n.IsMap()) {
    error(n, what + " must be a mapping");
    return false;
  }
  std::set<std::string> seen;
  for (const auto& kv : n) {
    const std::string key = kv.first.Scalar();
    if (!seen.insert(key).second) {
      error(kv.first, "duplicate key " + quoted(key) + " in " + what);
    } else if (!allowed.empty() &&
               std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      error(kv.first, "unknown key " + quoted(key) + " in " + what + suggest(key, allowed));
    }
  }
  return true;
}

std::optional<long long> Compiler::integer(const YAML::Node& n, long long lo, long long hi,
                                           const std::string& what) {
  if (n.IsScalar()) {
    if (auto v = parseInteger(n.Scalar(), lo, hi)) return v;
    if (parseInteger(n.Scalar(), INT64_MIN / 2, INT64_MAX / 2)) {
      error(n, what + " " + n.Scalar() + " is outside " + std::to_string(lo) + ".." +
                   std::to_string(hi));
      return std::nullopt;
    }
  }
  error(n, what + " must be an integer " + std::to_string(lo) + ".." + std::to_string(hi));
  return std::nullopt;
}

std::optional<std::string> Compiler::name(const YAML::Node& n, const std::string& what) {
  if (!n.IsScalar() || n.Scalar().empty()) {
    error(n, what + " must be a non-empty name");
    return std::nullopt;
  }
  return n.Scalar();
}

std::vector<TextLine> Compiler::textLines(const YAML::Node& n) {
  std::vector<TextLine> result;
  if (n.IsNull()) return result;
  if (n.IsSequence()) {
    for (const auto& item : n) {
      if (!item.IsScalar()) {
        error(item, "expected one line of cells");
        continue;
      }
      for (TextLine& l : textLines(item)) result.push_back(std::move(l));
    }
    return result;
  }
  if (!n.IsScalar()) {
    error(n, "expected lines of cells (a block '|' or a list of strings)");
    return result;
  }
  const std::string& value = n.Scalar();
  std::vector<std::string> parts;
  {
    std::string cur;
    for (char c : value) {
      if (c == '\n') {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) parts.push_back(cur);
  }
  const YAML::Mark m = n.Mark();
  const std::string& src =
      m.line >= 0 && static_cast<size_t>(m.line) < lines_.size() ? lines_[m.line] : "";
  const char lead = static_cast<size_t>(m.column) < src.size() ? src[m.column] : '\0';
  if (lead == '|') {
    // A literal block: value line i is source line mark + 1 + i, after the block's indentation.
    int indent = -1;
    for (size_t l = m.line + 1; l < lines_.size() && indent < 0; ++l) {
      const size_t first = lines_[l].find_first_not_of(' ');
      if (first != std::string::npos) indent = static_cast<int>(first);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      result.push_back(
          {parts[i], {m.line + 2 + static_cast<int>(i), std::max(indent, 0) + 1}, true});
    }
  } else if (parts.size() <= 1 && lead != '>') {
    const int quote = (lead == '"' || lead == '\'') ? 1 : 0;
    result.push_back({parts.empty() ? "" : parts[0], {m.line + 1, m.column + 1 + quote}, true});
  } else {
    for (std::string& p : parts) result.push_back({std::move(p), posOf(n), false});
  }
  return result;
}

// ---- Song header and order ----

void Compiler::song(const YAML::Node& n) {
  if (!checkMap(n, "song", {"ticks_per_row", "rows_per_beat", "master", "order"})) return;
  const auto required = [&](const char* key) {
    if (!n[key]) error(n, "song needs " + quoted(key));
    return n[key];
  };
  if (auto tpr = required("ticks_per_row")) {
    if (auto v = integer(tpr, 1, 255, "ticks_per_row"))
      out_.song.ticksPerRow = static_cast<uint8_t>(*v);
  }
  if (auto rpb = required("rows_per_beat")) {
    if (auto v = integer(rpb, 1, 255, "rows_per_beat"))
      out_.song.rowsPerBeat = static_cast<uint8_t>(*v);
  }
  if (auto master = required("master")) {
    if (auto nm = name(master, "master")) {
      auto it = trackIndex_.find(*nm);
      if (it == trackIndex_.end()) {
        error(master, "unknown master track " + quoted(*nm) + suggest(*nm, out_.trackNames));
      } else {
        out_.song.masterTrack = static_cast<uint8_t>(it->second);
      }
    }
  }
}

void Compiler::order(const YAML::Node& songNode, const YAML::Node& n) {
  if (!n) {
    if (songNode.IsMap()) error(songNode, "song needs 'order'");
    return;
  }
  if (!n.IsSequence() || n.size() == 0) {
    error(n, "order must be a list of 1.." + std::to_string(MAX_ORDER) + " pattern names");
    return;
  }
  if (n.size() > static_cast<size_t>(MAX_ORDER)) {
    error(n[MAX_ORDER], "order has " + std::to_string(n.size()) + " entries; at most " +
                            std::to_string(MAX_ORDER) + " fit");
    return;
  }
  for (const auto& item : n) {
    auto nm = name(item, "an order entry");
    if (!nm) continue;
    auto it = patternIndex_.find(*nm);
    if (it == patternIndex_.end()) {
      error(item, "unknown pattern " + quoted(*nm) + " in order" + suggest(*nm, out_.patternNames));
      continue;
    }
    if (it->second >= MAX_PATTERNS) {
      error(item, "pattern " + quoted(*nm) + " has index " + std::to_string(it->second) +
                      "; only the first " + std::to_string(MAX_PATTERNS) +
                      " patterns can be played");
      continue;
    }
    out_.song.orderList.push_back(static_cast<uint8_t>(it->second));
  }
}

// ---- Tracks and instruments ----

void Compiler::tracks(const YAML::Node& n) {
  if (!n.IsSequence() || n.size() == 0) {
    error(n, "tracks must be a list of 1.." + std::to_string(MAX_TRACKS) + " tracks");
    return;
  }
  // Past a capacity the rest is still checked, so that one mistake does not hide the others.
  if (n.size() > static_cast<size_t>(MAX_TRACKS)) {
    error(n[MAX_TRACKS], "too many tracks: " + std::to_string(n.size()) + " (at most " +
                             std::to_string(MAX_TRACKS) + ")");
  }
  // Names first, so that any track can be named by the master and the patterns.
  int index = 0;
  for (const auto& t : n) {
    std::string nm = "#" + std::to_string(index);
    if (t.IsMap() && t["name"]) {
      if (auto given = name(t["name"], "a track name")) {
        if (!trackIndex_.emplace(*given, index).second) {
          error(t["name"], "duplicate track name " + quoted(*given));
        }
        nm = *given;
      }
    } else if (t.IsMap()) {
      error(t, "a track needs a 'name'");
    }
    out_.trackNames.push_back(nm);
    ++index;
  }
  out_.song.tracks.resize(n.size());
  index = 0;
  for (const auto& t : n) track(t, index++);
}

void Compiler::track(const YAML::Node& n, int index) {
  const std::string where = "track " + quoted(out_.trackNames[index]);
  if (!checkMap(n, where, {"name", "note_columns", "controls", "volume", "instrument"})) return;
  TrackDesc& tr = out_.song.tracks[index];
  if (auto nc = n["note_columns"]) {
    if (auto v = integer(nc, 0, MAX_NOTE_COLUMNS, "note_columns"))
      tr.noteColumns = static_cast<uint8_t>(*v);
  }
  if (auto controls = n["controls"]) {
    if (!controls.IsSequence()) {
      error(controls, "controls must be a list of automation keys (0..254) or none");
    } else {
      if (controls.size() > static_cast<size_t>(MAX_CONTROL_COLUMNS)) {
        error(controls, "too many control columns: " + std::to_string(controls.size()) +
                            " (at most " + std::to_string(MAX_CONTROL_COLUMNS) + ")");
      }
      for (const auto& key : controls) {
        if (key.IsScalar() && key.Scalar() == "none") {
          tr.controlKeys.push_back(NO_AUTOMATION_KEY);
        } else if (auto v = integer(key, 0, 255, "a control key")) {
          tr.controlKeys.push_back(static_cast<uint8_t>(*v));
        } else {
          tr.controlKeys.push_back(NO_AUTOMATION_KEY);
        }
      }
    }
  }
  if (auto vol = n["volume"]) {
    const std::string text = vol.IsScalar() ? vol.Scalar() : "";
    if (!text.empty() && text.back() == '%') {
      std::string err;
      auto pct = parseQuantity(text, Unit::Plain, err);
      if (!pct || *pct < 0.0 || *pct > 1.0) {
        error(vol, "volume " + quoted(text) + " must be a percentage 0%..100%");
      } else {
        tr.volume = static_cast<uint8_t>(std::nearbyint(*pct * 255.0));
      }
    } else if (auto v = integer(vol, 0, 255, "volume")) {
      tr.volume = static_cast<uint8_t>(*v);
    }
  }
  if (auto inst = n["instrument"]) instrument(inst, tr, out_.trackNames[index]);
}

void Compiler::instrument(const YAML::Node& n, TrackDesc& track, const std::string& trackName) {
  const std::string where = "the instrument of track " + quoted(trackName);
  if (!checkMap(n, where, {"format", "modules"})) return;
  if (auto f = n["format"]) {
    if (auto v = integer(f, 0, 255, "format")) track.instrument.format = static_cast<uint8_t>(*v);
  }
  const YAML::Node mods = n["modules"];
  if (!mods || mods.IsNull()) return;
  if (!mods.IsSequence()) {
    error(mods, "modules must be a list");
    return;
  }
  if (mods.size() > static_cast<size_t>(MAX_MODULES)) {
    error(mods[MAX_MODULES], "too many modules: " + std::to_string(mods.size()) + " (at most " +
                                 std::to_string(MAX_MODULES) + ")");
  }
  if (mods.size() > 0 && track.instrument.format != INSTRUMENT_FORMAT) {
    error(n["format"], "format " + std::to_string(track.instrument.format) +
                           " is rejected by the loader for an instrument with modules (only 2)");
  }

  // Pass 1: names and kinds, so that inputs may name any module.
  std::vector<ModuleSource> sources;
  std::map<std::string, int> names;
  std::vector<std::string> kindNames;
  for (const KindInfo& k : allKinds()) kindNames.push_back(k.name);
  for (const auto& m : mods) {
    ModuleSource src;
    src.node.reset(m);
    const std::string label =
        "module " + std::to_string(sources.size()) + " of track " + quoted(trackName);
    if (!checkMap(m, label, {"name", "kind", "params", "automation", "inputs"})) {
      sources.push_back(src);
      continue;
    }
    if (!m["name"]) {
      error(m, label + " needs a 'name'");
    } else if (auto nm = name(m["name"], "a module name")) {
      src.name = *nm;
      if (!names.emplace(*nm, static_cast<int>(sources.size())).second) {
        error(m["name"], "duplicate module name " + quoted(*nm) + " in track " + quoted(trackName));
      }
    }
    const YAML::Node kind = m["kind"];
    if (!kind) {
      error(m, label + " needs a 'kind'");
    } else if (!kind.IsScalar()) {
      error(kind, "kind must be a kind name or a code 512..767");
    } else if (const KindInfo* info = kindByName(kind.Scalar())) {
      src.kind = info->code;
      src.kindOk = true;
    } else if (auto code = parseInteger(kind.Scalar(), FIRST_KIND_CODE, LAST_KIND_CODE)) {
      src.kind = static_cast<uint32_t>(*code);
      src.kindOk = true;
    } else {
      error(kind, "unknown kind " + quoted(kind.Scalar()) + suggest(kind.Scalar(), kindNames));
    }
    sources.push_back(src);
  }

  track.instrument.modules.resize(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    ModuleDesc& m = track.instrument.modules[i];
    m.kind = sources[i].kindOk ? sources[i].kind : KIND_OUTPUT;
    m.params.assign(paramCount(m.kind), ParamDesc{});
    for (size_t k = 0; k < m.params.size(); ++k) {
      if ((paramSpecs(m.kind)[k].automatable & 0xFF) != 0) m.params[k].key = -1;
    }
    if (!sources[i].kindOk || !sources[i].node.IsMap()) continue;
    const std::string label =
        sources[i].name.empty() ? "module " + std::to_string(i) : quoted(sources[i].name);
    moduleBody(sources[i], m, names, "module " + label + " of track " + quoted(trackName));
  }
  if (!sources.empty() && sources[0].kindOk && sources[0].kind != KIND_OUTPUT) {
    diag_.warning(posOf(sources[0].node["kind"]),
                  "the root module of track " + quoted(trackName) +
                      " is not an Output: the track plays its output buffer as stereo frames");
  }
}

std::optional<uint32_t> Compiler::paramRaw(const YAML::Node& v, const ParamInfo& p, uint32_t kind,
                                           const std::string& what, bool automationEnd) {
  const Unit unit = parameterUnit(kind, static_cast<int>(&p - kindInfo(kind)->params.data()));
  if (v.IsMap()) {
    if (!checkMap(v, what, {"raw"})) return std::nullopt;
    if (!v["raw"]) {
      error(v, what + ": write {raw: N}");
      return std::nullopt;
    }
    const uint32_t limit = automationEnd ? 0xFFFF : rawFieldMax(p.spec);
    auto raw = integer(v["raw"], 0, limit, what + " raw");
    if (!raw) return std::nullopt;
    const int64_t offset = *raw + p.spec.min;
    if (offset < p.spec.min || offset > p.spec.max) {
      diag_.warning(posOf(v["raw"]), what + ": raw " + std::to_string(*raw) +
                                         " lies outside the parameter's range " +
                                         std::to_string(0) + ".." +
                                         std::to_string(int64_t{p.spec.max} - p.spec.min));
    }
    return static_cast<uint32_t>(*raw);
  }
  if (!v.IsScalar()) {
    error(v, what + " must be a value or {raw: N}");
    return std::nullopt;
  }
  std::string err;
  auto value = parseQuantity(v.Scalar(), unit, err);
  if (!value) {
    error(v, what + ": " + err);
    return std::nullopt;
  }
  const RawResult r = valueToRaw(*value, p.spec, unit, v.Scalar());
  if (!r.ok) {
    error(v, what + ": " + r.error);
    return std::nullopt;
  }
  if (automationEnd && r.raw > 0xFFFF) {
    error(v, what + ": raw " + std::to_string(r.raw) + " does not fit the 16-bit automation range");
    return std::nullopt;
  }
  return r.raw;
}

void Compiler::moduleBody(const ModuleSource& src, ModuleDesc& m,
                          const std::map<std::string, int>& names, const std::string& where) {
  const KindInfo* info = kindInfo(m.kind);
  const std::string kindName = info != nullptr ? info->name : "kind " + std::to_string(m.kind);
  std::vector<std::string> paramNames;
  std::vector<std::string> inputNames;
  if (info != nullptr) {
    for (const ParamInfo& p : info->params) paramNames.push_back(p.name);
    for (const char* in : info->inputs) inputNames.push_back(in);
  }
  const auto findParam = [&](const YAML::Node& key) -> int {
    const std::string nm = key.Scalar();
    for (size_t k = 0; k < paramNames.size(); ++k) {
      if (paramNames[k] == nm) return static_cast<int>(k);
    }
    error(key, "unknown parameter " + quoted(nm) + " of " + kindName + suggest(nm, paramNames));
    return -1;
  };

  if (const YAML::Node params = src.node["params"]; params && !params.IsNull()) {
    if (checkMap(params, "params of " + where, {})) {
      for (const auto& kv : params) {
        const int k = findParam(kv.first);
        if (k < 0) continue;
        const std::string what = kindName + "." + paramNames[k];
        if (auto raw = paramRaw(kv.second, info->params[k], m.kind, what, false))
          m.params[k].raw = *raw;
      }
    }
  }

  if (const YAML::Node autom = src.node["automation"]; autom && !autom.IsNull()) {
    if (checkMap(autom, "automation of " + where, {})) {
      for (const auto& kv : autom) {
        const int k = findParam(kv.first);
        if (k < 0) continue;
        const ParamInfo& p = info->params[k];
        const std::string what = kindName + "." + paramNames[k];
        if ((p.spec.automatable & 0xFF) == 0) {
          error(kv.first,
                "parameter " + quoted(paramNames[k]) + " of " + kindName + " is not automatable");
          continue;
        }
        const YAML::Node a = kv.second;
        if (!checkMap(a, "automation of " + what, {"key", "low", "high"})) continue;
        ParamDesc& slot = m.params[k];
        if (!a["key"] || !a["low"] || !a["high"]) {
          error(a, "automation of " + what + " needs key, low and high");
          continue;
        }
        if (auto key = integer(a["key"], -128, 127, "automation key"))
          slot.key = static_cast<int32_t>(*key);
        if (auto low = paramRaw(a["low"], p, m.kind, what + " low", true))
          slot.low = static_cast<uint16_t>(*low);
        if (auto high = paramRaw(a["high"], p, m.kind, what + " high", true)) {
          slot.high = static_cast<uint16_t>(*high);
        }
      }
    }
  }

  if (const YAML::Node inputs = src.node["inputs"]; inputs && !inputs.IsNull()) {
    if (checkMap(inputs, "inputs of " + where, {})) {
      for (const auto& kv : inputs) {
        const std::string in = kv.first.Scalar();
        int j = -1;
        for (size_t x = 0; x < inputNames.size(); ++x) {
          if (inputNames[x] == in) j = static_cast<int>(x);
        }
        if (j < 0) {
          if (auto idx = parseInteger(in, 0, MAX_INPUTS - 1)) {
            j = static_cast<int>(*idx);
          } else {
            error(kv.first,
                  "unknown input " + quoted(in) + " of " + kindName + suggest(in, inputNames));
            continue;
          }
        }
        const YAML::Node target = kv.second;
        if (target.IsMap()) {
          if (!checkMap(target, "input " + quoted(in), {"index"})) continue;
          if (!target["index"]) {
            error(target, "write a module name or {index: N}");
            continue;
          }
          if (auto idx = integer(target["index"], 0, 255, "input index"))
            m.links[j] = static_cast<uint8_t>(*idx);
          continue;
        }
        auto nm = name(target, "an input target");
        if (!nm) continue;
        auto it = names.find(*nm);
        if (it == names.end()) {
          std::vector<std::string> all;
          for (const auto& [n, i] : names) all.push_back(n);
          error(target, "input " + quoted(in) + " names a missing module " + quoted(*nm) +
                            suggest(*nm, all));
        } else if (it->second == 0) {
          error(target, "the root module " + quoted(*nm) +
                            " cannot be an input (link 0 means unconnected)");
        } else {
          m.links[j] = static_cast<uint8_t>(it->second);
        }
      }
    }
  }
}

// ---- Step tables ----

void Compiler::tables(const YAML::Node& n) {
  if (!n || n.IsNull()) return;
  if (!n.IsSequence()) {
    error(n, "step_tables must be a list");
    return;
  }
  if (n.size() > static_cast<size_t>(MAX_ARP_TABLES)) {
    error(n[MAX_ARP_TABLES], "too many step tables: " + std::to_string(n.size()) + " (at most " +
                                 std::to_string(MAX_ARP_TABLES) + ")");
  }
  for (const auto& t : n) {
    const int index = static_cast<int>(out_.song.tables.size());
    out_.song.tables.emplace_back();
    out_.tableNames.push_back("#" + std::to_string(index));
    ArpTableDesc& a = out_.song.tables.back();
    if (!checkMap(t, "step table " + std::to_string(index),
                  {"name", "steps_per_beat", "steps", "voices"})) {
      continue;
    }
    if (!t["name"]) {
      error(t, "a step table needs a 'name'");
    } else if (auto nm = name(t["name"], "a step table name")) {
      if (*nm == "none" || parseInteger(*nm, INT64_MIN / 2, INT64_MAX / 2)) {
        error(t["name"], "a step table cannot be named " + quoted(*nm) + " (10:" + *nm +
                             " means something else)");
      } else if (!tableIndex_.emplace(*nm, index).second) {
        error(t["name"], "duplicate step table name " + quoted(*nm));
      }
      out_.tableNames.back() = *nm;
    }
    if (!t["steps_per_beat"]) {
      error(t, "step table " + quoted(out_.tableNames.back()) + " needs 'steps_per_beat'");
    } else if (auto v = integer(t["steps_per_beat"], 0, 255, "steps_per_beat")) {
      a.stepsPerBeat = static_cast<uint8_t>(*v);
    }
    size_t longest = 0;
    if (const YAML::Node voices = t["voices"]; voices && !voices.IsNull()) {
      if (!voices.IsSequence()) {
        error(voices, "voices must be a list of voice rows");
      } else {
        if (voices.size() > static_cast<size_t>(MAX_ARP_VOICE_ROWS)) {
          error(voices[MAX_ARP_VOICE_ROWS],
                "too many voice rows: " + std::to_string(voices.size()) + " (at most " +
                    std::to_string(MAX_ARP_VOICE_ROWS) + ")");
        }
        for (const auto& v : voices) {
          std::vector<ArpStep> steps;
          if (!v.IsScalar()) {
            error(v, "a voice row is one line of steps");
          } else {
            for (const TextLine& line : textLines(v)) {
              for (const Token& tok : splitCells(line.text)) {
                std::string err;
                if (auto st = parseStep(tok.text, err)) {
                  steps.push_back(*st);
                } else {
                  error(line.at(tok.offset), err);
                  steps.push_back(ArpStep{});
                }
              }
            }
          }
          if (steps.size() > 255) error(v, "a voice row has at most 255 steps");
          longest = std::max(longest, steps.size());
          a.rows.push_back(std::move(steps));
        }
        a.voiceRows = static_cast<uint8_t>(a.rows.size());
      }
    }
    a.stepCount = static_cast<uint8_t>(std::min<size_t>(longest, 255));
    if (const YAML::Node steps = t["steps"]) {
      if (auto v = integer(steps, 0, 255, "steps")) {
        if (static_cast<size_t>(*v) < longest) {
          error(steps, "steps is " + std::to_string(*v) + " but a voice row has " +
                           std::to_string(longest) + " steps");
        }
        a.stepCount = static_cast<uint8_t>(*v);
      }
    }
  }
}

// ---- Patterns ----

void Compiler::patterns(const YAML::Node& n) {
  if (!n || n.IsNull()) return;
  if (!checkMap(n, "patterns", {})) return;
  for (const auto& kv : n) {
    const int index = static_cast<int>(out_.patternNames.size());
    const std::string nm = kv.first.Scalar();
    out_.patternNames.push_back(nm);
    patternIndex_.emplace(nm, index);
    out_.song.patterns.emplace_back();
    if (index == MAX_PATTERNS) {
      error(kv.first,
            "too many patterns: at most " + std::to_string(MAX_PATTERNS) + " can be played");
    }
    PatternDesc& pattern = out_.song.patterns.back();
    const YAML::Node p = kv.second;
    const std::string where = "pattern " + quoted(nm);
    if (!checkMap(p, where, {"rows", "tracks"})) continue;
    if (!p["rows"]) {
      error(p, where + " needs 'rows'");
      continue;
    }
    auto rows = integer(p["rows"], 0, MAX_ROWS, "rows");
    if (!rows) continue;
    pattern.rowCount = static_cast<uint8_t>(*rows);
    const YAML::Node tracks = p["tracks"];
    if (!tracks || tracks.IsNull()) continue;
    if (!checkMap(tracks, "tracks of " + where, {})) continue;
    for (const auto& tv : tracks) {
      const std::string tn = tv.first.Scalar();
      auto it = trackIndex_.find(tn);
      if (it == trackIndex_.end()) {
        error(tv.first,
              "unknown track " + quoted(tn) + " in " + where + suggest(tn, out_.trackNames));
        continue;
      }
      patternTrack(tv.second, pattern, it->second, where + ", track " + quoted(tn));
    }
  }
}

void Compiler::patternTrack(const YAML::Node& grid, PatternDesc& pattern, int t,
                            const std::string& where) {
  const TrackDesc& tr = out_.song.tracks[t];
  const int noteColumns = tr.noteColumns;
  const int controlColumns = static_cast<int>(tr.controlKeys.size());
  const std::vector<TextLine> lines = textLines(grid);
  const TableLookup lookup = [&](std::string_view nm) -> std::optional<int> {
    auto it = tableIndex_.find(std::string(nm));
    if (it == tableIndex_.end()) return std::nullopt;
    return it->second;
  };
  for (size_t r = 0; r < lines.size(); ++r) {
    const TextLine& line = lines[r];
    const std::vector<Token> cells = splitCells(line.text);
    if (cells.empty()) continue;
    if (r >= pattern.rowCount) {
      error(line.at(cells[0].offset), where + ": line " + std::to_string(r + 1) +
                                          " is beyond the pattern's " +
                                          std::to_string(pattern.rowCount) + " rows");
      break;
    }
    if (cells.size() != static_cast<size_t>(noteColumns + controlColumns)) {
      const size_t at = cells.size() > static_cast<size_t>(noteColumns + controlColumns)
                            ? cells[noteColumns + controlColumns].offset
                            : line.text.size();
      error(line.at(at), where + ": row " + std::to_string(r) + " has " +
                             std::to_string(cells.size()) + " cells; the track has " +
                             std::to_string(noteColumns) + " note and " +
                             std::to_string(controlColumns) + " control columns");
      continue;
    }
    for (int c = 0; c < noteColumns + controlColumns; ++c) {
      std::string err;
      const Token& cell = cells[c];
      if (c < noteColumns) {
        if (auto note = parseNoteCell(cell.text, err)) {
          if (*note != 0) pattern.setNote(t, c, static_cast<int>(r), *note);
        } else {
          error(line.at(cell.offset), err);
        }
      } else if (auto ctl = parseControlCell(cell.text, lookup, err)) {
        if (ctl->type != 0 || ctl->value != 0)
          pattern.setControl(t, c - noteColumns, static_cast<int>(r), *ctl);
      } else {
        error(line.at(cell.offset), err);
      }
    }
  }
}

// ---- Whole song ----

std::optional<CompiledSong> Compiler::run(const YAML::Node& root) {
  if (!checkMap(root, "the song file", {"song", "tracks", "patterns", "step_tables"}))
    return std::nullopt;
  if (!root["song"]) error(root, "the song file needs a 'song' section");
  if (!root["tracks"]) error(root, "the song file needs a 'tracks' section");
  if (root["tracks"]) tracks(root["tracks"]);
  tables(root["step_tables"]);
  patterns(root["patterns"]);
  if (const YAML::Node s = root["song"]) {
    song(s);
    if (s.IsMap()) order(s, s["order"]);
  }
  if (diag_.hasErrors()) return std::nullopt;

  // Patterns after the last one the order list plays are not part of the stream.
  out_.song.patterns.resize(out_.song.patternCount());
  for (PatternDesc& p : out_.song.patterns) {
    p.notes.resize(out_.song.tracks.size());
    p.controls.resize(out_.song.tracks.size());
  }
  out_.bytes = encodeSong(out_.song);
  try {
    (void)decodeSong(out_.bytes);
  } catch (const StreamError& e) {
    diag_.error({}, std::string("the compiled stream does not load: ") + e.what());
    return std::nullopt;
  }
  return std::move(out_);
}

}  // namespace

std::optional<CompiledSong> compileSongText(const std::string& text, Diagnostics& diag) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    diag.error({e.mark.line + 1, e.mark.column + 1}, "YAML syntax error: " + e.msg);
    return std::nullopt;
  }
  if (!root || root.IsNull()) {
    diag.error({}, "the song file is empty");
    return std::nullopt;
  }
  try {
    return Compiler(text, diag).run(root);
  } catch (const YAML::Exception& e) {
    diag.error({e.mark.line + 1, e.mark.column + 1}, e.msg);
    return std::nullopt;
  }
}

std::optional<CompiledSong> compileSongFile(const std::string& path, Diagnostics& diag) {
  std::string err;
  auto bytes = readFileBytes(path, err);
  if (!bytes) {
    diag.error({}, err);
    return std::nullopt;
  }
  return compileSongText(std::string(bytes->begin(), bytes->end()), diag);
}

}  // namespace corv::songtool
