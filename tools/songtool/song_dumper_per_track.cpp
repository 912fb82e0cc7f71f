// The per-track dump: each track's distinct pattern contents become its own patterns, and the
// song's order list becomes one order per track. The text is compiled once more, so it is printed
// only when it gives back the stream exactly.
#include <algorithm>
#include <map>
#include <sstream>

#include "tools/songtool/dump_text.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/song_dumper.h"

namespace corv::songtool {
namespace {

// The per-track form numbers the stream's patterns in the order the positions first play them.
Status numberedByFirstPlay(const SongDescription& s) {
  int next = 0;
  for (size_t i = 0; i < s.orderList.size(); ++i) {
    const int p = s.orderList[i];
    if (p > next) {
      return Status::invalid("order position " + std::to_string(i) + " plays pattern " +
                             std::to_string(p) + " before pattern " + std::to_string(next) +
                             " has been played, which the per-track form cannot say (it numbers "
                             "patterns in the order the song first plays them); dump without "
                             "--per-track gives the exact form");
    }
    if (p == next) ++next;
  }
  return Status();
}

// One track's part: for each pattern, the index of its content among the track's distinct ones,
// or -1 where the track is empty (written -).
struct TrackPart {
  std::vector<int> byPattern;
  std::vector<std::vector<std::string>> contents;  // lines of each distinct content
};

TrackPart trackPart(const SongDescription& s, int t) {
  TrackPart part;
  std::map<std::string, int> ids;
  for (int p = 0; p < s.patternCount(); ++p) {
    const TrackGrid g = trackGrid(s, p, t);
    bool silentEverywhere = g.lastRow < 0;
    // A position where every track is empty still needs one pattern to give its length.
    for (size_t u = 0; silentEverywhere && t == 0 && u < s.tracks.size(); ++u)
      silentEverywhere = trackGrid(s, p, static_cast<int>(u)).lastRow < 0;
    if (g.lastRow < 0 && !(t == 0 && silentEverywhere)) {
      part.byPattern.push_back(-1);
      continue;
    }
    std::vector<std::string> lines = g.lines(s.patterns[p].rowCount, true);
    std::string key;
    for (const std::string& l : lines) key += l + "\n";
    auto [it, fresh] = ids.emplace(key, static_cast<int>(part.contents.size()));
    if (fresh) part.contents.push_back(std::move(lines));
    part.byPattern.push_back(it->second);
  }
  return part;
}

Status distinctCombinations(const SongDescription& s, const std::vector<TrackPart>& parts) {
  std::map<std::vector<int>, int> seen;
  for (int p = 0; p < s.patternCount(); ++p) {
    std::vector<int> key;
    for (const TrackPart& part : parts) key.push_back(part.byPattern[p]);
    auto [it, fresh] = seen.emplace(key, p);
    if (!fresh) {
      return Status::invalid("patterns " + std::to_string(it->second) + " and " +
                             std::to_string(p) +
                             " hold the same cells in every track, so the per-track form would "
                             "play one for both; dump without --per-track gives the exact form");
    }
  }
  return Status();
}

void dumpSequence(std::ostream& o, const SongDescription& s, const TrackPart& part, int t) {
  o << "  " << trackName(t) << ":\n    patterns:\n";
  for (size_t k = 0; k < part.contents.size(); ++k) {
    o << "      p" << k << ":";
    if (part.contents[k].empty()) {
      o << " {rows: 0}\n";
      continue;
    }
    o << " |\n";
    for (const std::string& line : part.contents[k]) o << "        " << line << "\n";
  }
  o << "    order: [";
  for (size_t i = 0; i < s.orderList.size(); ++i) {
    const int id = part.byPattern[s.orderList[i]];
    o << (i ? ", " : "") << (id < 0 ? std::string("-") : "p" + std::to_string(id));
  }
  o << "]\n";
}

}  // namespace

Result<std::string> dumpSongPerTrack(const SongDescription& s, std::span<const uint8_t> bytes) {
  if (Status st = numberedByFirstPlay(s); !st.ok()) return st;
  std::vector<TrackPart> parts;
  for (size_t t = 0; t < s.tracks.size(); ++t) parts.push_back(trackPart(s, static_cast<int>(t)));
  if (Status st = distinctCombinations(s, parts); !st.ok()) return st;
  std::ostringstream o;
  dumpHeader(o, s);
  dumpTracks(o, s);
  o << "sequences:\n";
  for (size_t t = 0; t < parts.size(); ++t) {
    if (!parts[t].contents.empty()) dumpSequence(o, s, parts[t], static_cast<int>(t));
  }
  dumpTables(o, s);
  Diagnostics diag("per-track dump");
  const auto again = compileSongText(o.str(), diag);
  if (!again || !std::equal(again->bytes.begin(), again->bytes.end(), bytes.begin(), bytes.end()))
    return Status::invalid("the per-track form of this stream does not give back its bytes");
  return o.str();
}

}  // namespace corv::songtool
