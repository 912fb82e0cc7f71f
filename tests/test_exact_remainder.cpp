// The exact remainder shortcuts against std::fmod, bit for bit: the edges of their proven ranges,
// the arguments outside them that must fall back, and sweeps of the values on either side of
// every multiple of the divisor the engine reaches, in both rounding modes a thread may run in.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "engine/base/exact_remainder.h"

namespace corv {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;

using Remainder = double (*)(double, double);

// fmodWhole with its quotient guessed from an inverse of the divisor: the close one the Delay
// uses, and one a little too large, which guesses one too many just below each multiple.
double wholeByInverse(double x, double y) { return fmodWhole(x, y, 1.0 / y); }
double wholeByPoorInverse(double x, double y) {
  return fmodWhole(x, y, (1.0 / y) * (1.0 + 0x1p-30));
}

// Runs `check` in round toward zero (the engine's mode) and in round to nearest.
void inBothModes(const std::function<void(const char*)>& check) {
  const int saved = std::fegetround();
  for (const auto& [mode, name] :
       {std::pair{FE_TOWARDZERO, "toward zero"}, std::pair{FE_TONEAREST, "to nearest"}}) {
    std::fesetround(mode);
    check(name);
  }
  std::fesetround(saved);
}

void expectFmod(const Remainder& f, double x, double y, const char* mode) {
  const double expected = std::fmod(x, y);
  const double got = f(x, y);
  EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected))
      << std::hexfloat << "x " << x << " y " << y << " gives " << got << ", fmod " << expected
      << " (" << mode << ")";
}

// x relative to the divisor y: the edges of [0, 2y) and what lies outside.
std::vector<double> edges(double y) {
  const double below = std::nextafter(y, 0.0);
  const double twice = 2.0 * y;
  return {0.0,
          -0.0,
          std::numeric_limits<double>::denorm_min(),
          below,
          y,
          std::nextafter(y, kInf),
          0.5 * y + y,
          std::nextafter(twice, 0.0),
          twice,
          std::nextafter(twice, kInf),
          3.0 * y,
          256.0 * y + 0.25,
          -std::numeric_limits<double>::denorm_min(),
          -below,
          -y,
          -std::nextafter(twice, 0.0),
          std::nextafter(0x1p31, 0.0),
          0x1p31,
          0x1p52,
          0x1p60,
          1e300,
          kInf,
          -kInf,
          kNaN,
          -kNaN};
}

TEST(ExactRemainder, EdgesAndFallbacksMatchFmod) {
  const struct {
    const char* name;
    double (*f)(double, double);
    std::vector<double> divisors;
  } functions[] = {{"fmodBelowTwice", fmodBelowTwice, {1.0, kTwoPi, 22050.0}},
                   {"fmodWhole", fmodWhole, {1.0, 22050.0, 262144.0}},
                   {"fmodWhole by an inverse", wholeByInverse, {1.0, 22050.0, 262144.0}},
                   {"fmodWhole by a poor inverse", wholeByPoorInverse, {1.0, 22050.0, 262144.0}}};
  inBothModes([&](const char* mode) {
    for (const auto& fn : functions) {
      SCOPED_TRACE(fn.name);
      for (double y : fn.divisors)
        for (double x : edges(y)) expectFmod(fn.f, x, y, mode);
    }
  });
}

// Every value a few units on either side of each multiple k*y for the quotients a delay line's
// read position (22050 x 255..257), a phase (1 x 0..1100) or a table position reaches.
TEST(ExactRemainder, WholeDivisorAroundEveryMultiple) {
  inBothModes([](const char* mode) {
    for (const auto& [y, kMax] :
         {std::pair{1.0, 1100}, std::pair{22050.0, 300}, std::pair{262144.0, 40}}) {
      for (int k = 0; k <= kMax; ++k) {
        double x = k * y;
        for (int step = 0; step < 6; ++step) x = std::nextafter(x, -kInf);
        for (int step = 0; step < 12; ++step, x = std::nextafter(x, kInf)) {
          for (const Remainder f : {Remainder{fmodWhole}, wholeByInverse, wholeByPoorInverse})
            expectFmod(f, x, y, mode);
        }
        expectFmod(fmodWhole, k * y + 0.5, y, mode);
      }
    }
  });
}

// Random arguments over [0, 2y) and a little beyond for the angles of the waveforms (y = 2 pi),
// and over the delay line's reach for fmodWhole.
TEST(ExactRemainder, RandomArgumentsMatchFmod) {
  std::mt19937_64 rng(7);
  inBothModes([&](const char* mode) {
    std::uniform_real_distribution<double> angle(-0.5, 2.5 * kTwoPi);
    for (int i = 0; i < 200000; ++i) expectFmod(fmodBelowTwice, angle(rng), kTwoPi, mode);
    std::uniform_real_distribution<double> read(5644800.0 - 30000.0, 5644800.0 + 30000.0);
    for (int i = 0; i < 200000; ++i) {
      const double x = read(rng);
      expectFmod(fmodWhole, x, 22050.0, mode);
      expectFmod(wholeByInverse, x, 22050.0, mode);
    }
    std::uniform_real_distribution<double> phase(0.0, 3.0);
    for (int i = 0; i < 200000; ++i) expectFmod(fmodWhole, phase(rng), 1.0, mode);
  });
}

}  // namespace
}  // namespace corv
