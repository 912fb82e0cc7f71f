/*
 * Compiles the per-track sequence form. compileSequences reads each track entry through
 * trackSequence, which compiles the track's own patterns with trackPattern into one-track grids
 * and resolves its order with trackOrder. positionLengths then requires all orders to have the
 * same number of positions and decides each position's length, reporting every pattern that
 * disagrees. combine merges the patterns the tracks play at each position into one stream pattern
 * per distinct combination and writes the order list. Each stage runs only if the compilation has
 * no errors so far.
 */
#include "tools/songtool/compiler/sequences.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/songtool/compiler/cell_lines.h"
#include "tools/songtool/compiler/patterns.h"
#include "tools/songtool/compiler/suggestions.h"

namespace corv::songtool {
namespace {

// An order entry that leaves the track silent for one position; its length comes from the others.
constexpr const char* kSilent = "-";

// A single track's pattern. It is compiled into a full PatternDesc in which only its own track's
// cells are set. key keeps the source position for messages, and used is set once an order entry
// names the pattern.
struct TrackPattern {
  PatternDesc grid;  // only this track's cells are filled
  YAML::Node key;
  bool used = false;
};

// One track's patterns and order list (-1: silent at that position).
struct TrackSequence {
  // The index into cx.out.song.tracks. names runs parallel to patterns, and order holds indices
  // into patterns, or -1 for silence.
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
  // The pattern is still compiled and stored, so its lines are checked too. No order entry can
  // name it, because "-" in an order is silence.
  if (nm == kSilent) cx.error(key, "'-' marks a silent position and cannot name a pattern");
  TrackPattern p;
  p.key.reset(key);
  std::vector<TextLine> lines;
  int rows = 0;
  // In the map form, rows stays 0 when it is missing or invalid, and `lines` may be absent, which
  // leaves an empty grid of that length.
  if (value.IsMap()) {
    // {rows: N, lines: ...}: a fixed length, the rows after the lines empty.
    if (cx.checkMap(value, where, {"rows", "lines"})) {
      if (!value["rows"])
        cx.missing(value, "rows", where + " needs 'rows' (or write its lines alone)");
      if (auto r = value["rows"] ? cx.integer(value["rows"], 0, MAX_ROWS, "rows") : std::nullopt)
        rows = static_cast<int>(*r);
      if (value["lines"]) lines = textLines(cx, value["lines"]);
    }
  } else {
    // In the plain form, the length comes from the lines. When it is too long it is capped at
    // MAX_ROWS after the error, and compileGrid then reports the lines beyond the cap.
    lines = textLines(cx, value);
    rows = gridRowCount(lines);
    if (rows > MAX_ROWS) {
      cx.error(value, where + " has " + std::to_string(rows) + " rows; at most " +
                          std::to_string(MAX_ROWS) + " fit");
      rows = MAX_ROWS;
    }
  }
  // The length is set before compileGrid because compileGrid checks every line against it.
  p.grid.rowCount = static_cast<uint8_t>(rows);
  const TrackDesc& tr = cx.out.song.tracks[seq.track];
  compileGrid(cx, lines,
              GridTarget{p.grid, seq.track, tr.noteColumns, static_cast<int>(tr.controlKeys.size()),
                         where});
  // Both vectors are appended together, so index k in names is index k in patterns.
  seq.names.push_back(nm);
  seq.patterns.push_back(std::move(p));
}

void trackOrder(CompileContext& cx, const YAML::Node& n, TrackSequence& seq) {
  seq.orderNode.reset(n);
  const std::string trackName = cx.out.trackNames[seq.track];
  // An order that is not a list, or an empty one, leaves seq.order empty. positionLengths then
  // reports its length against the other tracks.
  if (!n.IsSequence() || n.size() == 0) {
    cx.error(n, "the order of track " + quoted(trackName) +
                    " must be a list of pattern names (or " + kSilent + ")");
    return;
  }
  for (const auto& item : n) {
    int index = -1;
    if (auto nm = cx.name(item, "an order entry"); nm && *nm != kSilent) {
      // A linear search; if names repeat, the last match is used.
      for (size_t k = 0; k < seq.names.size(); ++k) {
        if (seq.names[k] == *nm) index = static_cast<int>(k);
      }
      if (index < 0) {
        cx.unknownName(posOf(item), "pattern of " + trackName, *nm,
                       "unknown pattern " + quoted(*nm) + " of track " + quoted(trackName) +
                           suggest(*nm, seq.names));
      } else {
        seq.patterns[index].used = true;
      }
    }
    // Every entry takes a slot, including unknown and unparseable ones stored as -1, so positions
    // stay aligned across tracks.
    seq.order.push_back(index);
  }
}

std::optional<TrackSequence> trackSequence(CompileContext& cx, const YAML::Node& key,
                                           const YAML::Node& value) {
  const std::string tn = key.Scalar();
  const auto it = cx.trackIndex.find(tn);
  if (it == cx.trackIndex.end()) {
    cx.unknownName(posOf(key), "track", tn,
                   "unknown track " + quoted(tn) + " in sequences" +
                       suggest(tn, cx.out.trackNames) + cx.duplicateTrackHint(tn));
    return std::nullopt;
  }
  TrackSequence seq;
  seq.track = it->second;
  const std::string where = "the sequence of track " + quoted(tn);
  // A malformed entry drops the track from the sequences.
  if (!cx.checkMap(value, where, {"patterns", "order"})) return std::nullopt;
  if (const YAML::Node ps = value["patterns"]; ps && !ps.IsNull()) {
    if (cx.checkMap(ps, "patterns of track " + quoted(tn), {})) {
      for (const auto& kv : ps) trackPattern(cx, kv.first, kv.second, seq);
    }
  }
  if (!value["order"]) {
    cx.missing(value, "order", where + " needs 'order'");
    return std::nullopt;
  }
  trackOrder(cx, value["order"], seq);
  // The unused-pattern check runs only after the whole order has been resolved.
  for (const TrackPattern& p : seq.patterns) {
    if (!p.used) {
      cx.warning(p.key, "pattern " + quoted(p.key.Scalar()) + " of track " + quoted(tn) +
                            " is not in the track's order; play it or remove it to silence this");
    }
  }
  return seq;
}

// A pattern whose length differs from the others' at some positions: the cause, reported once
// at the pattern itself, with the positions and the length the others have there.
struct LengthMismatch {
  // Points into the seqs vector, which is not resized while mismatches are collected. `pattern`
  // indexes seq->patterns.
  const TrackSequence* seq;
  int pattern;
  std::map<int, std::vector<size_t>> positionsByLength;  // the others' length -> positions
  std::string example;                                   // a pattern of the others' length
};

// "position 3", "positions 3, 7 and 11", "positions 0, 1, ..., 7 and 8 more".
std::string positionList(const std::vector<size_t>& positions) {
  // With 10 positions the result is "positions 0, 1, 2, 3, 4, 5, 6, 7 and 2 more".
  constexpr size_t SHOWN = 8;
  const size_t shown = std::min(positions.size(), SHOWN);
  std::string s = positions.size() == 1 ? "position " : "positions ";
  for (size_t k = 0; k < shown; ++k) {
    // " and " goes before the last number only when every position is shown, so it never appears
    // twice alongside "and N more".
    const bool last = k + 1 == shown && shown == positions.size();
    s += (k == 0 ? "" : last ? " and " : ", ") + std::to_string(positions[k]);
  }
  if (shown < positions.size()) s += " and " + std::to_string(positions.size() - shown) + " more";
  return s;
}

// The length of every position, checked equal across the tracks that play a pattern there. Where
// they differ, the length most of them have is the position's (on a tie, the length most common
// over the whole song), and each pattern that differs is the mistake.
std::vector<int> positionLengths(CompileContext& cx, const std::vector<TrackSequence>& seqs) {
  // The caller passes at least one sequence.
  const TrackSequence& first = seqs.front();
  const size_t positions = first.order.size();
  for (const TrackSequence& s : seqs) {
    if (s.order.size() != positions) {
      cx.error(s.orderNode, "the order of track " + quoted(cx.out.trackNames[s.track]) + " has " +
                                std::to_string(s.order.size()) + " positions, that of track " +
                                quoted(cx.out.trackNames[first.track]) + " " +
                                std::to_string(positions) +
                                "; every order lists the same positions (write - for silence)");
      // The empty result is never used: the caller stops on the recorded error.
      return {};
    }
  }
  const auto rowsAt = [](const TrackSequence& s, size_t i) {
    // Valid only for a playing position (order[i] >= 0), and every caller checks that first.
    return static_cast<int>(s.patterns[s.order[i]].grid.rowCount);
  };
  // Counts each (track, position) play by length across the whole song, used only to break ties.
  std::map<int, int> songWide;  // length -> patterns played with it, over every position
  for (const TrackSequence& s : seqs) {
    for (size_t i = 0; i < positions; ++i) {
      if (s.order[i] >= 0) ++songWide[rowsAt(s, i)];
    }
  }
  std::vector<int> lengths(positions, -1);
  std::vector<LengthMismatch> mismatches;
  for (size_t i = 0; i < positions; ++i) {
    std::map<int, int> count;
    for (const TrackSequence& s : seqs) {
      if (s.order[i] >= 0) ++count[rowsAt(s, i)];
    }
    if (count.empty()) {
      cx.error(first.orderNode[i], "position " + std::to_string(i) +
                                       ": every track is silent (-); one needs a pattern to give "
                                       "the position its length");
      continue;
    }
    // Lengths are visited in ascending order, and only a strictly larger count, or an equal count
    // with a larger song-wide tally, replaces the choice. So 16, 16, 32 gives 16, and on a full
    // tie the shorter length wins. count[lengths[i]] reads a key that already exists.
    for (const auto& [rows, n] : count) {
      const int best = lengths[i] < 0 ? 0 : count[lengths[i]];
      if (lengths[i] < 0 || n > best || (n == best && songWide[rows] > songWide[lengths[i]]))
        lengths[i] = rows;
    }
    // The example is the first track, in seqs order, whose pattern at this position has the chosen
    // length.
    std::string example;
    for (const TrackSequence& s : seqs) {
      if (s.order[i] >= 0 && rowsAt(s, i) == lengths[i] && example.empty())
        example = "pattern " + quoted(s.names[s.order[i]]) + " of track " +
                  quoted(cx.out.trackNames[s.track]);
    }
    for (const TrackSequence& s : seqs) {
      if (s.order[i] < 0 || rowsAt(s, i) == lengths[i]) continue;
      // There is one mismatch per (track, pattern) pair, so a pattern played at many positions
      // collects all of them into a single error.
      auto it = std::find_if(mismatches.begin(), mismatches.end(), [&](const LengthMismatch& m) {
        return m.seq == &s && m.pattern == s.order[i];
      });
      if (it == mismatches.end()) {
        mismatches.push_back({&s, s.order[i], {}, example});
        // it is set again after push_back, because push_back may invalidate iterators.
        it = mismatches.end() - 1;
      }
      it->positionsByLength[lengths[i]].push_back(i);
    }
  }
  for (const LengthMismatch& m : mismatches) {
    const TrackPattern& p = m.seq->patterns[m.pattern];
    std::string others;
    // The map orders by length, giving for example "16 (positions 2 and 5) and 32 (position 9)".
    for (const auto& [rows, at] : m.positionsByLength) {
      others += std::string(others.empty() ? "" : " and ") + std::to_string(rows) + " (" +
                positionList(at) + ")";
    }
    cx.error(p.key, "pattern " + quoted(m.seq->names[m.pattern]) + " of track " +
                        quoted(cx.out.trackNames[m.seq->track]) + " has " +
                        std::to_string(p.grid.rowCount) + " rows where the other patterns have " +
                        others + ", as " + m.example +
                        " does; the patterns at one position must be equally long");
  }
  if (positions > static_cast<size_t>(MAX_ORDER)) {
    // orderNode[MAX_ORDER] exists here because there are more positions than MAX_ORDER. The error
    // points at the first position past the limit.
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
  // The key is the pattern index of each track, in seqs order, with -1 for silence. Its value is
  // the stream-pattern number, given by first appearance.
  std::map<std::vector<int>, int> combined;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::vector<int> key;
    // Each position gets one entry per song track. A track that is silent, or that is absent from
    // sequences, keeps an empty string.
    std::vector<std::string>& names =
        cx.out.positionPatterns.emplace_back(cx.out.trackNames.size());
    for (const TrackSequence& s : seqs) {
      key.push_back(s.order[i]);
      if (s.order[i] >= 0) names[s.track] = s.names[s.order[i]];
    }
    auto [it, fresh] = combined.emplace(key, static_cast<int>(combined.size()));
    if (fresh) {
      // The combination numbered MAX_PATTERNS is one too many, so compilation of the order list
      // stops at this position.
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
        // Only set cells are copied, and each sequence writes only its own track's cells, so the
        // tracks' grids never overwrite one another.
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
      // If positions 0 and 3 play the same combination, both map to the one pattern named "@0".
      cx.out.patternNames.push_back("@" + std::to_string(i));
    }
    // The order list holds one stream-pattern number per position.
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
  // hasErrors counts errors from the whole compilation, not only this section, so length checking
  // runs only on input that is otherwise clean.
  if (cx.diag.hasErrors() || seqs.empty()) return;
  const std::vector<int> lengths = positionLengths(cx, seqs);
  if (cx.diag.hasErrors()) return;
  combine(cx, seqs, lengths);
}

}  // namespace corv::songtool
