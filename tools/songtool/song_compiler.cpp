// The document walk: the sections of a song file in the order their names are needed (tracks,
// step tables, patterns, then the song header and order list that name them), then the stream.
#include "tools/songtool/song_compiler.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <optional>

#include "engine/base/status.h"
#include "engine/song/stream_codec.h"
#include "tools/songtool/compiler/compile_context.h"
#include "tools/songtool/compiler/patterns.h"
#include "tools/songtool/compiler/sequences.h"
#include "tools/songtool/compiler/step_tables.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/compiler/syntax_slips.h"
#include "tools/songtool/compiler/tracks.h"
#include "tools/songtool/compiler/warnings.h"
#include "tools/songtool/file_io.h"
#include "tools/songtool/tempo.h"
#include "tools/songtool/units.h"

namespace corv::songtool {
namespace {

// Ticks per row from a tempo: the nearest whole number of Blocks per row, with a warning that
// names the tempo it really plays when that is not the one asked for.
void tempo(CompileContext& cx, const YAML::Node& bpm) {
  const Result<double> asked = bpm.IsScalar() ? parseQuantity(bpm.Scalar(), Unit::Plain)
                                              : Result<double>(Status::invalid("not a number"));
  if (!asked || !(*asked > 0.0)) {
    cx.error(bpm, "bpm must be a positive number of beats per minute");
    return;
  }
  const double rowsPerBeat = cx.out.song.rowsPerBeat;
  const long long ticks = std::llround(BLOCKS_PER_MINUTE / (*asked * rowsPerBeat));
  if (ticks < 1 || ticks > 255) {
    cx.error(bpm, "bpm " + bpm.Scalar() + " at " + formatNumber(rowsPerBeat) +
                      " rows per beat needs " + std::to_string(ticks) +
                      " ticks per row, outside 1..255");
    return;
  }
  cx.out.song.ticksPerRow = static_cast<uint8_t>(ticks);
  const double plays = exactTempo(static_cast<int>(ticks), cx.out.song.rowsPerBeat);
  if (std::fabs(plays - *asked) >= 0.005) {
    cx.warning(bpm, "bpm " + bpm.Scalar() + " is not a whole number of Blocks per row: " +
                        std::to_string(ticks) + " ticks per row play " + tempoText(plays) +
                        " BPM; write ticks_per_row: " + std::to_string(ticks) +
                        " (or bpm: " + tempoText(plays) + ") to silence this");
  }
}

void songHeader(CompileContext& cx, const YAML::Node& n) {
  if (!cx.checkMap(n, "song", {"ticks_per_row", "bpm", "rows_per_beat", "master", "order"})) return;
  const auto required = [&](const char* key) {
    if (!n[key]) cx.missing(n, key, "song needs " + quoted(key));
    return n[key];
  };
  if (auto rpb = required("rows_per_beat")) {
    if (auto v = cx.integer(rpb, 1, 255, "rows_per_beat"))
      cx.out.song.rowsPerBeat = static_cast<uint8_t>(*v);
  }
  if (n["bpm"] && n["ticks_per_row"]) {
    cx.error(n["bpm"], "give either bpm or ticks_per_row, not both");
  } else if (n["bpm"]) {
    tempo(cx, n["bpm"]);
  } else if (!n["ticks_per_row"]) {
    if (!cx.misspelt(n, "bpm"))
      cx.missing(n, "ticks_per_row", "song needs 'ticks_per_row' or 'bpm'");
  } else if (auto v = cx.integer(n["ticks_per_row"], 1, 255, "ticks_per_row")) {
    cx.out.song.ticksPerRow = static_cast<uint8_t>(*v);
  }
  if (auto master = required("master")) {
    if (auto nm = cx.name(master, "master")) {
      auto it = cx.trackIndex.find(*nm);
      if (it == cx.trackIndex.end()) {
        cx.error(master, "unknown master track " + quoted(*nm) + suggest(*nm, cx.out.trackNames) +
                             cx.duplicateTrackHint(*nm));
      } else {
        cx.out.song.masterTrack = static_cast<uint8_t>(it->second);
      }
    }
  }
}

// One order entry: the index of a pattern that can be played.
std::optional<uint8_t> orderEntry(CompileContext& cx, const YAML::Node& item) {
  auto nm = cx.name(item, "an order entry");
  if (!nm) return std::nullopt;
  auto it = cx.patternIndex.find(*nm);
  if (it == cx.patternIndex.end()) {
    cx.unknownName(
        posOf(item), "pattern", *nm,
        "unknown pattern " + quoted(*nm) + " in order" + suggest(*nm, cx.out.patternNames));
    return std::nullopt;
  }
  if (it->second >= MAX_PATTERNS) {
    cx.error(item, "pattern " + quoted(*nm) + " has index " + std::to_string(it->second) +
                       "; only the first " + std::to_string(MAX_PATTERNS) +
                       " patterns can be played");
    return std::nullopt;
  }
  return static_cast<uint8_t>(it->second);
}

void order(CompileContext& cx, const YAML::Node& songNode, const YAML::Node& n) {
  if (!n) {
    if (songNode.IsMap()) cx.missing(songNode, "order", "song needs 'order'");
    return;
  }
  if (!n.IsSequence() || n.size() == 0) {
    cx.error(n, "order must be a list of 1.." + std::to_string(MAX_ORDER) + " pattern names");
    return;
  }
  if (n.size() > static_cast<size_t>(MAX_ORDER)) {
    cx.error(n[MAX_ORDER], "order has " + std::to_string(n.size()) + " entries; at most " +
                               std::to_string(MAX_ORDER) + " fit");
    return;
  }
  for (const auto& item : n) {
    if (auto p = orderEntry(cx, item)) cx.out.song.orderList.push_back(*p);
  }
}

// The stream of a song without errors, decoded once more as a final check.
std::optional<CompiledSong> encode(CompileContext& cx) {
  CompiledSong& out = cx.out;
  // Patterns after the last one the order list plays are not part of the stream.
  out.song.patterns.resize(out.song.patternCount());
  for (PatternDesc& p : out.song.patterns) {
    p.notes.resize(out.song.tracks.size());
    p.controls.resize(out.song.tracks.size());
  }
  out.bytes = encodeSong(out.song);
  if (const auto loads = decodeSong(out.bytes); !loads) {
    cx.diag.error({}, "the compiled stream does not load: " + loads.status().toString());
    return std::nullopt;
  }
  return std::move(out);
}

// The song's patterns and order list: in the combined form (`patterns` and song.order) or in the
// per-track form (`sequences`), never both.
void patternsAndOrder(CompileContext& cx, const YAML::Node& root) {
  const YAML::Node s = root["song"];
  if (const YAML::Node seq = root["sequences"]) {
    if (root["patterns"])
      cx.error(root["patterns"], "a song with 'sequences' keeps its patterns there, per track");
    if (s && s.IsMap() && s["order"])
      cx.error(s["order"], "a song with 'sequences' has an order per track, not in 'song'");
    compileSequences(cx, seq);
    return;
  }
  // A misspelt 'sequences' is the form meant: the combined form's order is not missing.
  if (cx.misspelt(root, "sequences")) return;
  compilePatterns(cx, root["patterns"]);
  if (s && s.IsMap()) order(cx, s, s["order"]);
}

std::optional<CompiledSong> compileDocument(CompileContext& cx, const YAML::Node& root) {
  if (!cx.checkMap(root, "the song file",
                   {"song", "tracks", "patterns", "sequences", "step_tables"}))
    return std::nullopt;
  if (!root["song"]) cx.missing(root, "song", "the song file needs a 'song' section");
  // Everything else names the tracks: without them, what follows would only repeat that.
  if (!root["tracks"]) {
    cx.missing(root, "tracks", "the song file needs a 'tracks' section");
    return std::nullopt;
  }
  if (!compileTracks(cx, root["tracks"])) return std::nullopt;
  compileStepTables(cx, root["step_tables"]);
  if (const YAML::Node s = root["song"]) songHeader(cx, s);
  patternsAndOrder(cx, root);
  if (cx.diag.hasErrors()) return std::nullopt;
  checkSong(cx);
  if (cx.diag.hasErrors()) return std::nullopt;
  return encode(cx);
}

std::optional<CompiledSong> compileText(const std::string& text, Diagnostics& diag) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    const SyntaxSlip slip = explainSyntaxError(text, {e.mark.line + 1, e.mark.column + 1}, e.msg);
    diag.error(slip.pos, "YAML syntax: " + slip.message);
    return std::nullopt;
  }
  if (!root || root.IsNull()) {
    diag.error({1, 1}, "the song file holds no YAML document (only blanks or comments)");
    return std::nullopt;
  }
  try {
    CompileContext cx(text, diag);
    auto compiled = compileDocument(cx, root);
    cx.finishUnknownNames();
    return compiled;
  } catch (const YAML::Exception& e) {
    diag.error({e.mark.line + 1, e.mark.column + 1}, e.msg);
    return std::nullopt;
  }
}

// The song, or the first of the errors `diag` holds (which the compiler always records).
Result<CompiledSong> songOrFirstError(std::optional<CompiledSong> song, const Diagnostics& diag) {
  if (song) return std::move(*song);
  Status first = diag.firstError();
  if (first.ok())
    first = Status::invalid("the song does not compile", Position::inText(diag.file()));
  return first;
}

}  // namespace

Result<CompiledSong> compileSongText(const std::string& text, Diagnostics& diag) {
  return songOrFirstError(compileText(text, diag), diag);
}

Result<CompiledSong> compileSongFile(const std::string& path, Diagnostics& diag) {
  auto bytes = readFileBytes(path);
  if (!bytes) {
    diag.error({}, bytes.status().toString());
    return bytes.status();
  }
  return compileSongText(std::string(bytes->begin(), bytes->end()), diag);
}

}  // namespace corv::songtool
