#include "tools/songtool/compiler/sequences.h"

#include <map>
#include <set>

#include "tools/songtool/compiler/cell_lines.h"
#include "tools/songtool/compiler/patterns.h"
#include "tools/songtool/compiler/suggestions.h"

namespace corv::songtool {
namespace {

// An order entry that leaves the track silent for one position; its length comes from the others.
constexpr const char* kSilent = "-";

struct TrackPattern {
  PatternDesc grid;  // only this track's cells are filled
  YAML::Node key;
  bool used = false;
};

// One track's patterns and order list (-1: silent at that position).
struct TrackSequence {
  int track = -1;
  std::vector<TrackPattern> patterns;
  std::vector<std::string> names;
  std::vector<int> order;
  YAML::Node orderNode;
};

void trackPattern(CompileContext& cx, const YAML::Node& key, const YAML::Node& value,
                  TrackSequence& seq) {
  const std::string nm = key.Scalar();
  const std::string trackName = cx.out.trackNames[seq.track];
  const std::string where = "track " + quoted(trackName) + ", pattern " + quoted(nm);
  if (nm == kSilent) cx.error(key, "'-' marks a silent position and cannot name a pattern");
  TrackPattern p;
  p.key.reset(key);
  std::vector<TextLine> lines;
  int rows = 0;
  if (value.IsMap()) {
    // {rows: N, lines: ...}: a fixed length, the rows after the lines empty.
    if (cx.checkMap(value, where, {"rows", "lines"})) {
      if (!value["rows"]) cx.error(value, where + " needs 'rows' (or write its lines alone)");
      if (auto r = value["rows"] ? cx.integer(value["rows"], 0, MAX_ROWS, "rows") : std::nullopt)
        rows = static_cast<int>(*r);
      if (value["lines"]) lines = textLines(cx, value["lines"]);
    }
  } else {
    lines = textLines(cx, value);
    rows = gridRowCount(lines);
    if (rows > MAX_ROWS) {
      cx.error(value, where + " has " + std::to_string(rows) + " rows; at most " +
                          std::to_string(MAX_ROWS) + " fit");
      rows = MAX_ROWS;
    }
  }
  p.grid.rowCount = static_cast<uint8_t>(rows);
  const TrackDesc& tr = cx.out.song.tracks[seq.track];
  compileGrid(cx, lines,
              GridTarget{p.grid, seq.track, tr.noteColumns, static_cast<int>(tr.controlKeys.size()),
                         where});
  seq.names.push_back(nm);
  seq.patterns.push_back(std::move(p));
}

void trackOrder(CompileContext& cx, const YAML::Node& n, TrackSequence& seq) {
  seq.orderNode.reset(n);
  const std::string trackName = cx.out.trackNames[seq.track];
  if (!n.IsSequence() || n.size() == 0) {
    cx.error(n, "the order of track " + quoted(trackName) +
                    " must be a list of pattern names (or " + kSilent + ")");
    return;
  }
  for (const auto& item : n) {
    int index = -1;
    if (auto nm = cx.name(item, "an order entry"); nm && *nm != kSilent) {
      for (size_t k = 0; k < seq.names.size(); ++k) {
        if (seq.names[k] == *nm) index = static_cast<int>(k);
      }
      if (index < 0) {
        cx.error(item, "unknown pattern " + quoted(*nm) + " of track " + quoted(trackName) +
                           suggest(*nm, seq.names));
      } else {
        seq.patterns[index].used = true;
      }
    }
    seq.order.push_back(index);
  }
}

std::optional<TrackSequence> trackSequence(CompileContext& cx, const YAML::Node& key,
                                           const YAML::Node& value) {
  const std::string tn = key.Scalar();
  const auto it = cx.trackIndex.find(tn);
  if (it == cx.trackIndex.end()) {
    cx.error(key, "unknown track " + quoted(tn) + " in sequences" + suggest(tn, cx.out.trackNames));
    return std::nullopt;
  }
  TrackSequence seq;
  seq.track = it->second;
  const std::string where = "the sequence of track " + quoted(tn);
  if (!cx.checkMap(value, where, {"patterns", "order"})) return std::nullopt;
  if (const YAML::Node ps = value["patterns"]; ps && !ps.IsNull()) {
    if (cx.checkMap(ps, "patterns of track " + quoted(tn), {})) {
      for (const auto& kv : ps) trackPattern(cx, kv.first, kv.second, seq);
    }
  }
  if (!value["order"]) {
    cx.error(value, where + " needs 'order'");
    return std::nullopt;
  }
  trackOrder(cx, value["order"], seq);
  for (const TrackPattern& p : seq.patterns) {
    if (!p.used) {
      cx.warning(p.key, "pattern " + quoted(p.key.Scalar()) + " of track " + quoted(tn) +
                            " is not in the track's order; play it or remove it to silence this");
    }
  }
  return seq;
}

// The length of every position, checked equal across the tracks that play a pattern there.
std::vector<int> positionLengths(CompileContext& cx, const std::vector<TrackSequence>& seqs) {
  const TrackSequence& first = seqs.front();
  const size_t positions = first.order.size();
  for (const TrackSequence& s : seqs) {
    if (s.order.size() != positions) {
      cx.error(s.orderNode, "the order of track " + quoted(cx.out.trackNames[s.track]) + " has " +
                                std::to_string(s.order.size()) + " positions, that of track " +
                                quoted(cx.out.trackNames[first.track]) + " " +
                                std::to_string(positions) +
                                "; every order lists the same positions (write - for silence)");
      return {};
    }
  }
  std::vector<int> lengths(positions, -1);
  for (size_t i = 0; i < positions; ++i) {
    const TrackSequence* setter = nullptr;
    for (const TrackSequence& s : seqs) {
      if (s.order[i] < 0) continue;
      const int rows = s.patterns[s.order[i]].grid.rowCount;
      if (setter == nullptr) {
        setter = &s;
        lengths[i] = rows;
      } else if (rows != lengths[i]) {
        cx.error(
            s.orderNode[i],
            "position " + std::to_string(i) + ": pattern " + quoted(s.names[s.order[i]]) +
                " of track " + quoted(cx.out.trackNames[s.track]) + " has " + std::to_string(rows) +
                " rows, but pattern " + quoted(setter->names[setter->order[i]]) + " of track " +
                quoted(cx.out.trackNames[setter->track]) + " has " + std::to_string(lengths[i]) +
                "; the patterns at one position must be equally long");
      }
    }
    if (setter == nullptr) {
      cx.error(first.orderNode[i], "position " + std::to_string(i) +
                                       ": every track is silent (-); one needs a pattern to give "
                                       "the position its length");
    }
  }
  if (positions > static_cast<size_t>(MAX_ORDER)) {
    cx.error(first.orderNode[MAX_ORDER], "the orders have " + std::to_string(positions) +
                                             " positions; at most " + std::to_string(MAX_ORDER) +
                                             " fit");
  }
  return lengths;
}

// Builds the stream's patterns: one per distinct combination, in the order positions first play
// them, named after that first position.
void combine(CompileContext& cx, const std::vector<TrackSequence>& seqs,
             const std::vector<int>& lengths) {
  std::map<std::vector<int>, int> combined;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::vector<int> key;
    for (const TrackSequence& s : seqs) key.push_back(s.order[i]);
    auto [it, fresh] = combined.emplace(key, static_cast<int>(combined.size()));
    if (fresh) {
      if (it->second == MAX_PATTERNS) {
        cx.error(seqs.front().orderNode[i], "position " + std::to_string(i) + " is the " +
                                                std::to_string(MAX_PATTERNS + 1) +
                                                "th different combination of patterns; at most " +
                                                std::to_string(MAX_PATTERNS) + " fit in a stream");
        return;
      }
      PatternDesc p;
      p.rowCount = static_cast<uint8_t>(lengths[i]);
      for (const TrackSequence& s : seqs) {
        if (s.order[i] < 0) continue;
        const PatternDesc& g = s.patterns[s.order[i]].grid;
        const TrackDesc& tr = cx.out.song.tracks[s.track];
        for (int r = 0; r < g.rowCount; ++r) {
          for (int c = 0; c < tr.noteColumns; ++c) {
            if (const uint8_t note = g.note(s.track, c, r)) p.setNote(s.track, c, r, note);
          }
          for (int c = 0; c < static_cast<int>(tr.controlKeys.size()); ++c) {
            const ControlCell cell = g.control(s.track, c, r);
            if (cell.type != 0 || cell.value != 0) p.setControl(s.track, c, r, cell);
          }
        }
      }
      cx.out.song.patterns.push_back(std::move(p));
      cx.out.patternNames.push_back("@" + std::to_string(i));
    }
    cx.out.song.orderList.push_back(static_cast<uint8_t>(it->second));
  }
}

}  // namespace

void compileSequences(CompileContext& cx, const YAML::Node& n) {
  if (!cx.checkMap(n, "sequences", {})) return;
  if (n.size() == 0) {
    cx.error(n, "sequences must name at least one track");
    return;
  }
  std::vector<TrackSequence> seqs;
  for (const auto& kv : n) {
    if (auto s = trackSequence(cx, kv.first, kv.second)) seqs.push_back(std::move(*s));
  }
  if (cx.diag.hasErrors() || seqs.empty()) return;
  const std::vector<int> lengths = positionLengths(cx, seqs);
  if (cx.diag.hasErrors()) return;
  combine(cx, seqs, lengths);
}

}  // namespace corv::songtool
