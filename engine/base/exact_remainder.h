// std::fmod by a positive divisor, with exact shortcuts for the arguments the engine's phases and
// delay lines feed it every sample. fmod's result is always exact (x - n*y for n = trunc(x / y)),
// so any other exact way to the same difference gives the same bits; the shortcuts take such a
// way where it is proven and call fmod everywhere else (negative, huge, NaN or infinite x).
// A zero remainder is +0, as fmod gives it for x >= +0, in every rounding mode but downward,
// which the engine never uses. Threading: plain functions without state.
#pragma once

#include <cmath>

#include "engine/base/numeric.h"

namespace corv {

// fmod(x, y) for y > 0. For 0 <= x < 2y the quotient is 0 or 1 and x - y is exact (Sterbenz).
inline double fmodBelowTwice(double x, double y) {
  if (x >= 0.0 && x < y) return x;
  if (x >= y && x < 2.0 * y) return x - y;
  return std::fmod(x, y);
}

// fmod(x, y) for a whole y from 1 to 2^22, from a guess of the quotient x / y (below 2^31, so a
// 32-bit conversion serves on every target). n*y is a whole number below 2^53 and so exact, and
// so is x - n*y when it lands in [0, y) (Sterbenz, for n >= 1), which also proves n right. A wrong
// guess gives a difference outside [0, y): fmod decides.
inline double fmodWholeFromGuess(double x, double y, double quotientGuess) {
  if (x >= 0.0 && x < 0x1p31) {
    const double n = truncToInt(quotientGuess);
    const double r = x - n * y;
    if (r >= 0.0 && r < y) return r;
  }
  return std::fmod(x, y);
}

// The quotient guessed by a division.
inline double fmodWhole(double x, double y) { return fmodWholeFromGuess(x, y, x / y); }

// The quotient guessed by a multiplication with `inverseY`, any approximation of 1/y.
inline double fmodWhole(double x, double y, double inverseY) {
  return fmodWholeFromGuess(x, y, x * inverseY);
}

}  // namespace corv
