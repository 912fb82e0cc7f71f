/*
 * Computes a song's unrounded tempo from ticks per row and rows per beat, and prints a tempo with
 * at most two decimals.
 */
#include "tools/songtool/tempo.h"

#include <cstdio>

namespace corv::songtool {

double exactTempo(int ticksPerRow, int rowsPerBeat) {
  return BLOCKS_PER_MINUTE / (static_cast<double>(ticksPerRow) * rowsPerBeat);
}

std::string tempoText(double bpm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", bpm);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace corv::songtool
