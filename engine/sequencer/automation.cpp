// Automation lanes: the segment table is built once at load so the per-Block lookup is one table
// access and at most one division.
#include "engine/sequencer/automation.h"

#include <cmath>

namespace corv {
namespace {

// 1/255 in double precision.
constexpr double LANE_SCALE = 0.00392156862745098;

bool isPoint(uint8_t type) { return type >= 1 && type <= 5; }

int32_t totalRows(const Engine& e) {
  int32_t rows = 0;
  for (int o = 0; o < e.song.orderLength; ++o) rows += e.patterns[e.song.orderList[o]].rowCount;
  return rows;
}

}  // namespace

void buildAutomation(Engine& e) {
  const int32_t rows = totalRows(e) + 1;
  const size_t needed = static_cast<size_t>(rows) * MAX_TRACKS * MAX_CONTROL_COLUMNS;
  if (e.automationRows < rows || e.automation.size() < needed) {
    e.automation.assign(needed, AutomationSegment{});
    e.automationRows = rows;
  }

  int32_t R = 0;
  for (int o = 0; o < e.song.orderLength; ++o) {
    e.orderStartRow[o] = R;
    R += e.patterns[e.song.orderList[o]].rowCount;
  }

  for (int t = 0; t < e.song.trackCount; ++t) {
    for (int k = 0; k < MAX_CONTROL_COLUMNS; ++k) {
      int32_t prev = 0;
      int32_t last = 0;
      R = 0;
      for (int o = 0; o < e.song.orderLength; ++o) {
        const Pattern& pattern = e.patterns[e.song.orderList[o]];
        for (int r = 0; r < pattern.rowCount; ++r, ++R) {
          // Provisional: the segment a later point ends overwrites it.
          AutomationSegment& here = e.segment(R, t, k);
          here.startRow = last;
          here.startValue = prev;
          here.curve = 1;

          const ControlCell& cell = pattern.controls[t][k][r];
          if (!isPoint(cell.type)) continue;
          for (int32_t j = last; j <= R; ++j) {
            e.segment(j, t, k) = AutomationSegment{last, R, prev, cell.value, cell.type};
          }
          prev = cell.value;
          last = R;
        }
      }
      // After the last point the lane holds its value to the end of the song.
      for (int32_t j = last; j <= R; ++j) {
        AutomationSegment& s = e.segment(j, t, k);
        s.endRow = R;
        s.startValue = prev;
        s.endValue = prev;
        s.curve = 1;
      }
    }
  }
}

double laneValue(const Engine& e, float position, int t, int k) {
  float y = static_cast<float>(static_cast<double>(e.orderStartRow[e.position.orderPos]) +
                               static_cast<double>(position));
  int32_t row = static_cast<int32_t>(y);
  if (row < 0 || row >= e.automationRows) return 0.0;
  const AutomationSegment& s =
      e.automation[(static_cast<size_t>(row) * MAX_TRACKS + t) * MAX_CONTROL_COLUMNS + k];

  float f = static_cast<float>(s.startRow);
  double g;
  if (y == f) {
    g = 0.0;
  } else if (s.endRow == s.startRow) {
    g = 1.0;
  } else {
    g = (static_cast<double>(y) - f) / static_cast<double>(s.endRow - s.startRow);
  }

  if (s.curve == 1) return s.startValue;
  if (s.curve == 2) return s.startValue + g * static_cast<double>(s.endValue - s.startValue);
  return 0.0;
}

void applyLanes(Engine& e, float position) {
  for (int t = 0; t < e.song.trackCount; ++t) {
    const Track& track = e.tracks[t];
    Instrument& inst = e.instruments[t];
    for (int k = 0; k < track.controlColumns; ++k) {
      uint8_t key = track.controlKeys[k];
      if (key == NO_AUTOMATION_KEY) continue;
      float x = static_cast<float>(laneValue(e, position, t, k) * LANE_SCALE);
      for (auto& m : inst.modules) applyAutomation(*m, key, x);
    }
  }
}

}  // namespace corv
