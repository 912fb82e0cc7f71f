// Automation lanes: the segment table is built once at load so the per-Block lookup is one table
// access and at most one division.
#include "engine/sequencer/automation.h"

#include <cmath>

namespace corv {
namespace {

// 1/255 in double precision.
constexpr double LANE_SCALE = 0.00392156862745098;

// Types 1 to 5 end a segment; any other type, including 0, leaves the row's provisional segment in
// place.
bool isPoint(uint8_t type) { return type >= 1 && type <= 5; }

// A pattern listed at several order positions is counted once for each.
int32_t totalRows(const SongData& d) {
  int32_t rows = 0;
  for (int o = 0; o < d.song.orderLength; ++o) rows += d.patternAt(o).rowCount;
  return rows;
}

}  // namespace

void buildAutomation(const SongData& d, AutomationLanes& lanes) {
  // One row beyond the song's last, because the hold loop after the last point writes up to row R
  // inclusive.
  const int32_t rows = totalRows(d) + 1;
  const size_t needed = static_cast<size_t>(rows) * MAX_TRACKS * MAX_CONTROL_COLUMNS;
  // Storage is reallocated and zero-filled only when too small; otherwise the existing vector is
  // reused.
  if (lanes.rows < rows || lanes.segments.size() < needed) {
    lanes.segments.assign(needed, AutomationSegment{});
    lanes.rows = rows;
  }

  int32_t R = 0;
  for (int o = 0; o < d.song.orderLength; ++o) {
    lanes.orderStartRow[o] = R;
    R += d.patternAt(o).rowCount;
  }

  for (int t = 0; t < d.song.trackCount; ++t) {
    for (int k = 0; k < MAX_CONTROL_COLUMNS; ++k) {
      int32_t prev = 0;
      int32_t last = 0;
      R = 0;
      for (int o = 0; o < d.song.orderLength; ++o) {
        const Pattern& pattern = d.patternAt(o);
        for (int r = 0; r < pattern.rowCount; ++r, ++R) {
          // Provisional: the segment a later point ends overwrites it.
          AutomationSegment& here = lanes.segment(R, t, k);
          here.startRow = last;
          here.startValue = prev;
          here.curve = 1;

          const ControlCell& cell = pattern.controls[t][k][r];
          if (!isPoint(cell.type)) continue;
          // Every row from the previous point to this one, both ends included, gets this segment.
          // Before the first point the span starts at row 0 with value 0. A row shared by two
          // points ends up in the later segment.
          for (int32_t j = last; j <= R; ++j) {
            lanes.segment(j, t, k) = AutomationSegment{last, R, prev, cell.value, cell.type};
          }
          prev = cell.value;
          last = R;
        }
      }
      // After the last point the lane holds its value to the end of the song.
      for (int32_t j = last; j <= R; ++j) {
        // startRow stays that of the last point, so laneValue measures from it.
        AutomationSegment& s = lanes.segment(j, t, k);
        s.endRow = R;
        s.startValue = prev;
        s.endValue = prev;
        s.curve = 1;
      }
    }
  }
}

double laneValue(const AutomationLanes& lanes, int32_t orderPos, float position, int t, int k) {
  float y = static_cast<float>(static_cast<double>(lanes.orderStartRow[orderPos]) +
                               static_cast<double>(position));
  int32_t row = static_cast<int32_t>(y);
  // A row outside the built table reads 0.
  if (row < 0 || row >= lanes.rows) return 0.0;
  const AutomationSegment& s = lanes.segment(row, t, k);

  float f = static_cast<float>(s.startRow);
  double g;
  // Example: segment from row 4 (value 10) to row 8 (value 50) with y = 6.5 gives g = 2.5 / 4 =
  // 0.625, and curve 2 returns 10 + 0.625 x 40 = 35.
  if (y == f) {
    g = 0.0;
  } else if (s.endRow == s.startRow) {
    g = 1.0;
  } else {
    g = (static_cast<double>(y) - f) / static_cast<double>(s.endRow - s.startRow);
  }

  // Curve 1 holds startValue and curve 2 ramps linearly; types 3 to 5 read 0 here.
  if (s.curve == 1) return s.startValue;
  if (s.curve == 2) return s.startValue + g * static_cast<double>(s.endValue - s.startValue);
  return 0.0;
}

void applyLanes(const SequencerView& v, int t, int32_t orderPos, float position) {
  const Track& track = v.tracks[t];
  Instrument& inst = v.instruments[t];
  for (int k = 0; k < track.controlColumns; ++k) {
    uint8_t key = track.controlKeys[k];
    if (key == NO_AUTOMATION_KEY) continue;
    // Scaled by 1/255, so lane value 255 applies 1.0 to every Module of the track's Instrument.
    float x = static_cast<float>(laneValue(v.state.lanes, orderPos, position, t, k) * LANE_SCALE);
    for (auto& m : inst.modules) applyAutomation(*m, key, x);
  }
}

}  // namespace corv
