/*
 * Builds the text summary a song's author reads: the header's tempo, each track with its columns
 * and modules, a tally of module kinds, patterns with how often the order list plays them, what
 * each order position plays, step tables, automation lanes and the order list's length. Length
 * comes from walk, which builds the song model and steps the sequencer's clock Block by Block, so
 * ticks-per-row changes count as they happen. measureOrderList is one walk stopped after a single
 * pass. For the carried song, a second walk capped at SONG_BLOCKS finds where rendering stops, and
 * the two lengths are compared.
 */
#include "tools/songtool/song_info.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "engine/base/constants.h"
#include "engine/base/fp_mode.h"
#include "engine/modules/kinds.h"
#include "engine/sequencer/timing.h"
#include "engine/song/song.h"
#include "engine/song/song_model.h"
#include "tools/songtool/tempo.h"

namespace corv::songtool {
namespace {

double blocksToSeconds(int64_t blocks) {
  // Blocks x frames per Block / sample rate gives seconds; the product is taken in double.
  return static_cast<double>(blocks) * BLOCK_FRAMES / SAMPLE_RATE;
}

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

std::string nameOr(const std::vector<std::string>& names, size_t i, const std::string& fallback) {
  // Names may be fewer than the items (none at all for a stream), so an index past the end gives
  // the fallback.
  return i < names.size() ? names[i] : fallback;
}

// Where the sequencer stands after a walk of whole rows.
struct Walk {
  // Blocks stepped, one per clock.step() call.
  int64_t blocks = 0;
  // Counted on each Block that begins with the clock at tick 0.
  int64_t rows = 0;
  int orderPos = 0;
  int row = 0;
  int passes = 0;  // completed passes of the order list
  // Ticks per row in force where the walk stops.
  int ticksPerRow = 0;
};

// Plays the song's timing from the start, by the sequencer's own clock, until `limit` Blocks have
// passed and the row then playing is complete, or `maxPasses` passes are complete.
Walk walk(const SongDescription& s, int64_t limit, int maxPasses) {
  SongData data;
  Track tracks[MAX_TRACKS];
  buildSongModel(s, data, tracks);
  SequencerClock clock(data, tracks);
  Walk w;
  // The loop only ends at tick 0, so a row under way when `limit` is reached is finished first.
  // With limit INT64_MAX, as measureOrderList passes, only maxPasses ends it.
  while ((w.blocks < limit || clock.position().tick != 0) && w.passes < maxPasses) {
    if (clock.position().tick == 0) ++w.rows;
    // A true from step() is counted as a completed pass of the order list.
    if (clock.step()) ++w.passes;
    ++w.blocks;
  }
  // Read after the loop, so these give the position the next Block would play.
  w.orderPos = clock.position().orderPos;
  w.row = clock.position().row;
  w.ticksPerRow = clock.ticksPerRow();
  return w;
}

// What each order position plays: for the per-track form, every track's pattern there (the
// combinations are named @N in the list above); otherwise the pattern names in order.
std::string orderText(const SongDescription& s, const SongNames& names) {
  std::ostringstream o;
  // The per-track form is used only when positionPatterns has exactly one entry per order
  // position; otherwise, as for a stream, the plain list of pattern names (or indexes) is printed.
  if (names.positionPatterns.size() != s.orderList.size()) {
    o << "order:";
    for (size_t i = 0; i < s.orderList.size(); ++i) {
      o << (i == 0 ? " " : ", ")
        << nameOr(names.patterns, s.orderList[i], std::to_string(s.orderList[i]));
    }
    o << "\n";
    return o.str();
  }
  o << "order positions (each track's pattern; silent tracks left out):\n";
  for (size_t i = 0; i < s.orderList.size(); ++i) {
    const int p = s.orderList[i];
    char head[64];
    std::snprintf(head, sizeof head, "  %2zu %-6s %3d rows ", i,
                  nameOr(names.patterns, p, "").c_str(), s.patterns[p].rowCount);
    std::string tracks;
    for (size_t t = 0; t < names.positionPatterns[i].size(); ++t) {
      const std::string& pattern = names.positionPatterns[i][t];
      // Silent tracks carry an empty name and are left out; the first kept track is preceded by a
      // space, the rest by a comma.
      if (pattern.empty()) continue;
      tracks += (tracks.empty() ? " " : ", ") + nameOr(names.tracks, t, std::to_string(t)) + " " +
                pattern;
    }
    o << head << tracks << "\n";
  }
  return o.str();
}

}  // namespace

double SongLength::seconds() const { return blocksToSeconds(blocks); }

SongLength measureOrderList(const SongDescription& song) {
  // No Block limit: the walk ends after exactly one completed pass, so blocks is that pass's
  // length and ticksPerRow is what the next pass starts with.
  const Walk w = walk(song, INT64_MAX, 1);
  return SongLength{w.rows, w.blocks, w.ticksPerRow};
}

std::string songInfo(const SongDescription& s, const SongNames& names, size_t streamBytes,
                     bool carried) {
  std::ostringstream o;
  // Read as signed 8-bit, so a stored value of 128 or more becomes negative and matches no track
  // index in the master check below.
  const int master = static_cast<int8_t>(s.masterTrack);
  // The whole number the tracks get (what the Tempo module reads) truncates the exact tempo.
  Song header;
  header.ticksPerRow = s.ticksPerRow;
  header.rowsPerBeat = s.rowsPerBeat;
  int tempo;
  {
    // The braces confine ScopedEngineRounding to the songTempo call, so the tempo is computed
    // under the engine's rounding and the rest of the function is not.
    ScopedEngineRounding rounding;  // the value the tracks get
    tempo = songTempo(header);
  }
  o << "song: " << int{s.ticksPerRow} << " ticks per row, " << int{s.rowsPerBeat}
    << " rows per beat (tempo " << tempoText(exactTempo(s.ticksPerRow, s.rowsPerBeat))
    << " BPM; the Tempo module reads " << tempo << "), " << streamBytes << " stream bytes\n";

  o << "tracks: " << s.tracks.size() << "\n";
  // std::map keeps kind codes sorted, so kinds print in code order, each with its count over all
  // tracks.
  std::map<uint32_t, int> kindCounts;
  for (size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackDesc& tr = s.tracks[t];
    char line[256];
    std::snprintf(
        line, sizeof line, "  %2zu %-16s %d note, %zu control columns, volume %3d, %3zu modules%s",
        t, nameOr(names.tracks, t, "").c_str(), tr.noteColumns, tr.controlKeys.size(), tr.volume,
        tr.instrument.modules.size(), static_cast<int>(t) == master ? "  (master)" : "");
    o << line << "\n";
    for (const ModuleDesc& m : tr.instrument.modules) ++kindCounts[m.kind];
  }

  o << "module kinds:\n";
  for (const auto& [code, count] : kindCounts) {
    // A code absent from the kind table still prints, as (no entry).
    const KindInfo* info = kindInfo(code);
    char line[128];
    std::snprintf(line, sizeof line, "  %-16s %3u  x%d",
                  info != nullptr ? info->name : "(no entry)", code, count);
    o << line << "\n";
  }

  std::map<int, int> uses;
  // operator[] on the map gives 0 for a pattern the order list never plays, so it prints "played 0
  // times".
  for (uint8_t p : s.orderList) ++uses[p];
  o << "patterns: " << s.patterns.size() << " (order list of " << s.orderList.size()
    << " positions)\n";
  for (size_t p = 0; p < s.patterns.size(); ++p) {
    char line[128];
    std::snprintf(line, sizeof line, "  %2zu %-16s %3d rows, played %d time%s", p,
                  nameOr(names.patterns, p, "").c_str(), s.patterns[p].rowCount,
                  uses[static_cast<int>(p)], uses[static_cast<int>(p)] == 1 ? "" : "s");
    o << line << "\n";
  }

  o << orderText(s, names);

  o << "step tables: " << s.tables.size() << "\n";
  for (size_t i = 0; i < s.tables.size(); ++i) {
    const ArpTableDesc& a = s.tables[i];
    char line[128];
    std::snprintf(line, sizeof line, "  %2zu %-16s %d voice rows x %d steps, %d steps per beat", i,
                  nameOr(names.tables, i, "").c_str(), a.voiceRows, a.stepCount, a.stepsPerBeat);
    o << line << "\n";
  }

  o << "automation lanes:\n";
  bool anyLane = false;
  for (size_t t = 0; t < s.tracks.size(); ++t) {
    const TrackDesc& tr = s.tracks[t];
    std::string lanes;
    for (size_t k = 0; k < tr.controlKeys.size(); ++k) {
      const int key = tr.controlKeys[k];
      if (key == NO_AUTOMATION_KEY) continue;
      // The parameters that follow this key.
      std::string targets;
      for (size_t i = 0; i < tr.instrument.modules.size(); ++i) {
        const ModuleDesc& m = tr.instrument.modules[i];
        const KindInfo* info = kindInfo(m.kind);
        // A module of unknown kind has no parameter table to match, so it is skipped.
        if (info == nullptr) continue;
        // Bounded by both the kind's table and the module's values, whichever is shorter.
        for (size_t r = 0; r < info->params.size() && r < m.params.size(); ++r) {
          // Several parameters, even across modules, may follow one key; each is listed.
          if ((info->params[r].spec.automatable & 0xFF) != 0 && m.params[r].key == key) {
            targets += (targets.empty() ? "" : ", ") + std::string(info->name) + "." +
                       info->params[r].name + " (module " + std::to_string(i) + ")";
          }
        }
      }
      // A key that no parameter follows is still listed, as "no parameter".
      lanes += "    column " + std::to_string(k) + ": key " + std::to_string(key) + " -> " +
               (targets.empty() ? std::string("no parameter") : targets) + "\n";
    }
    // A track without a lane prints nothing, and "none" is printed only when no track printed any
    // lane.
    if (lanes.empty()) continue;
    anyLane = true;
    o << "  track " << t << (t < names.tracks.size() ? " " + names.tracks[t] : "") << ":\n"
      << lanes;
  }
  if (!anyLane) o << "  none\n";

  const SongLength len = measureOrderList(s);
  o << "length: " << len.rows << " rows, " << len.blocks << " Blocks per pass of the order list ("
    << seconds(len.seconds()) << ")\n";
  // Any other song is rendered as one pass plus a 2 s tail, so only that total is reported.
  if (!carried) {
    o << "songtool render and play: one pass and a " << seconds(2.0) << " tail ("
      << seconds(len.seconds() + 2.0) << ")\n";
    return o.str();
  }
  const double song = blocksToSeconds(SONG_BLOCKS);
  o << "order list plays " << seconds(len.seconds()) << "; programs render " << seconds(song)
    << ": ";
  // No pass limit: the walk ends at the first row end at or after SONG_BLOCKS, giving where
  // rendering stops.
  const Walk end = walk(s, SONG_BLOCKS, INT32_MAX);
  const std::string where =
      "order position " + std::to_string(end.orderPos) + ", row " + std::to_string(end.row);
  if (len.blocks == SONG_BLOCKS) {
    o << "the song ends exactly where the order list does\n";
  } else if (len.blocks < SONG_BLOCKS) {
    char passes[64];
    // len.blocks is above zero here, since every walk steps at least once; for example, a
    // 6000-Block pass against 21000 Blocks prints 3.50.
    std::snprintf(passes, sizeof passes, "%.2f", static_cast<double>(SONG_BLOCKS) / len.blocks);
    o << "wraps " << seconds(song - len.seconds()) << " into the start (" << passes
      << " passes; ends near " << where << ")\n";
  } else {
    o << "stops " << seconds(len.seconds() - song) << " before the end of the order list (near "
      << where << ")\n";
  }
  return o.str();
}

}  // namespace corv::songtool
