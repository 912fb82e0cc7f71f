// The document walk: the sections of a song file in the order their names are needed (tracks,
// step tables, patterns, then the song header and order list that name them), then the stream.
#include "tools/songtool/song_compiler.h"

#include <yaml-cpp/yaml.h>

#include "engine/base/status.h"
#include "engine/song/stream_codec.h"
#include "tools/songtool/compiler/compile_context.h"
#include "tools/songtool/compiler/patterns.h"
#include "tools/songtool/compiler/step_tables.h"
#include "tools/songtool/compiler/suggestions.h"
#include "tools/songtool/compiler/tracks.h"
#include "tools/songtool/file_io.h"

namespace corv::songtool {
namespace {

void songHeader(CompileContext& cx, const YAML::Node& n) {
  if (!cx.checkMap(n, "song", {"ticks_per_row", "rows_per_beat", "master", "order"})) return;
  const auto required = [&](const char* key) {
    if (!n[key]) cx.error(n, "song needs " + quoted(key));
    return n[key];
  };
  if (auto tpr = required("ticks_per_row")) {
    if (auto v = cx.integer(tpr, 1, 255, "ticks_per_row"))
      cx.out.song.ticksPerRow = static_cast<uint8_t>(*v);
  }
  if (auto rpb = required("rows_per_beat")) {
    if (auto v = cx.integer(rpb, 1, 255, "rows_per_beat"))
      cx.out.song.rowsPerBeat = static_cast<uint8_t>(*v);
  }
  if (auto master = required("master")) {
    if (auto nm = cx.name(master, "master")) {
      auto it = cx.trackIndex.find(*nm);
      if (it == cx.trackIndex.end()) {
        cx.error(master, "unknown master track " + quoted(*nm) + suggest(*nm, cx.out.trackNames));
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
    cx.error(item,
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
    if (songNode.IsMap()) cx.error(songNode, "song needs 'order'");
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
  const Status loads = catchStatus([&] { (void)decodeSong(out.bytes); });
  if (!loads.ok()) {
    cx.diag.error({}, "the compiled stream does not load: " + loads.toString());
    return std::nullopt;
  }
  return std::move(out);
}

std::optional<CompiledSong> compileDocument(CompileContext& cx, const YAML::Node& root) {
  if (!cx.checkMap(root, "the song file", {"song", "tracks", "patterns", "step_tables"}))
    return std::nullopt;
  if (!root["song"]) cx.error(root, "the song file needs a 'song' section");
  if (!root["tracks"]) cx.error(root, "the song file needs a 'tracks' section");
  if (root["tracks"]) compileTracks(cx, root["tracks"]);
  compileStepTables(cx, root["step_tables"]);
  compilePatterns(cx, root["patterns"]);
  if (const YAML::Node s = root["song"]) {
    songHeader(cx, s);
    if (s.IsMap()) order(cx, s, s["order"]);
  }
  if (cx.diag.hasErrors()) return std::nullopt;
  return encode(cx);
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
    CompileContext cx(text, diag);
    return compileDocument(cx, root);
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
