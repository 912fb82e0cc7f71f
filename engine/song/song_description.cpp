/*
 * Gives PatternDesc and ArpTableDesc sparse accessors. Getters return a zero cell for any index
 * outside the stored vectors, negatives included, and setters grow the nested vectors just enough
 * to hold the written cell, so a description built cell by cell needs no sizing first.
 */
#include "engine/song/song_description.h"

#include <algorithm>

namespace corv {
namespace {

// Grows a [track][column][row] cube just enough to hold (t, c, r).
template <class T>
T& cell(std::vector<std::vector<std::vector<T>>>& cube, int t, int c, int r) {
  // Each level grows only when too short: writing (2, 0, 5) into an empty cube leaves 3 tracks, 1
  // column in track 2 and 6 rows there, the new cells zero.
  if (cube.size() <= static_cast<size_t>(t)) cube.resize(t + 1);
  auto& columns = cube[t];
  if (columns.size() <= static_cast<size_t>(c)) columns.resize(c + 1);
  auto& rows = columns[c];
  if (rows.size() <= static_cast<size_t>(r)) rows.resize(r + 1);
  return rows[r];
}

template <class T>
T cellOrZero(const std::vector<std::vector<std::vector<T>>>& cube, int t, int c, int r) {
  if (t < 0 || c < 0 || r < 0) return T{};
  if (static_cast<size_t>(t) >= cube.size()) return T{};
  const auto& columns = cube[t];
  if (static_cast<size_t>(c) >= columns.size()) return T{};
  const auto& rows = columns[c];
  if (static_cast<size_t>(r) >= rows.size()) return T{};
  return rows[r];
}

}  // namespace

uint8_t PatternDesc::note(int t, int c, int r) const { return cellOrZero(notes, t, c, r); }

ControlCell PatternDesc::control(int t, int c, int r) const {
  return cellOrZero(controls, t, c, r);
}

void PatternDesc::setNote(int t, int c, int r, uint8_t n) { cell(notes, t, c, r) = n; }

void PatternDesc::setControl(int t, int c, int r, ControlCell value) {
  cell(controls, t, c, r) = value;
}

ArpStep ArpTableDesc::step(int row, int s) const {
  if (row < 0 || s < 0 || static_cast<size_t>(row) >= rows.size()) return ArpStep{};
  const auto& steps = rows[row];
  return static_cast<size_t>(s) < steps.size() ? steps[s] : ArpStep{};
}

int SongDescription::patternCount() const {
  if (orderList.empty()) return 0;
  // Counts every pattern up to the largest entry, used or not: order {0, 3} gives 4.
  return *std::max_element(orderList.begin(), orderList.end()) + 1;
}

}  // namespace corv
