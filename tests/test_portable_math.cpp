// The portable math library against the true values: for every function the engine takes from it,
// many arguments over the ranges the engine uses and beyond, in round to nearest and in the
// engine's round toward zero. The reference is the C library's long double function (11 more
// bits), so the error of a double result is measured to a small fraction of an ulp. The platform
// library's own error is measured beside it: the portable one must be as accurate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/base/portable_math.h"

namespace corv {
namespace {

struct Case {
  std::string name;
  std::function<double(double, double)> portable;
  std::function<double(double, double)> platform;
  std::function<long double(long double, long double)> reference;
  // Argument ranges: x uniform in [xLo, xHi] (or log-uniform when xLog), y likewise.
  double xLo, xHi;
  bool xLog;
  double yLo = 0, yHi = 0;
};

// Distance of a double result from the reference in units of the result's last place.
double ulpError(double got, long double want) {
  if (std::isnan(got) || std::isnan(static_cast<double>(want))) return 0.0;
  const double w = static_cast<double>(want);
  const double ulp = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

std::vector<Case> cases() {
  using L = long double;
  return {
      {"sin", [](double x, double) { return libm::sin(x); },
       [](double x, double) { return std::sin(x); }, [](L x, L) { return std::sin(x); }, -1e4, 1e4,
       false},
      {"sin small", [](double x, double) { return libm::sin(x); },
       [](double x, double) { return std::sin(x); }, [](L x, L) { return std::sin(x); }, -7, 7,
       false},
      {"cos", [](double x, double) { return libm::cos(x); },
       [](double x, double) { return std::cos(x); }, [](L x, L) { return std::cos(x); }, -1e4, 1e4,
       false},
      {"tan", [](double x, double) { return libm::tan(x); },
       [](double x, double) { return std::tan(x); }, [](L x, L) { return std::tan(x); }, -1.57,
       1.57, false},
      {"atan", [](double x, double) { return libm::atan(x); },
       [](double x, double) { return std::atan(x); }, [](L x, L) { return std::atan(x); }, 1e-6,
       1e6, true},
      {"exp", [](double x, double) { return libm::exp(x); },
       [](double x, double) { return std::exp(x); }, [](L x, L) { return std::exp(x); }, -700, 700,
       false},
      {"log10", [](double x, double) { return libm::log10(x); },
       [](double x, double) { return std::log10(x); }, [](L x, L) { return std::log10(x); }, 1e-300,
       1e300, true},
      {"pow", [](double x, double y) { return libm::pow(x, y); },
       [](double x, double y) { return std::pow(x, y); }, [](L x, L y) { return std::pow(x, y); },
       1e-3, 1e3, true, -20, 20},
      {"pow 2^x", [](double, double y) { return libm::pow(2.0, y); },
       [](double, double y) { return std::pow(2.0, y); }, [](L, L y) { return std::pow(2.0L, y); },
       1, 1, false, -60, 60},
  };
}

struct Errors {
  double portable = 0, platform = 0;
};

Errors measure(const Case& c, int rounding) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Errors e;
  for (int i = 0; i < 200000; ++i) {
    const double u = unit(rng);
    const double x = c.xLog ? std::exp(std::log(c.xLo) + (std::log(c.xHi) - std::log(c.xLo)) * u)
                            : c.xLo + (c.xHi - c.xLo) * u;
    const double y = c.yLo + (c.yHi - c.yLo) * unit(rng);
    std::fesetround(FE_TONEAREST);
    const long double want = c.reference(x, y);
    std::fesetround(rounding);
    const double portable = c.portable(x, y);
    const double platform = c.platform(x, y);
    std::fesetround(FE_TONEAREST);
    e.portable = std::max(e.portable, ulpError(portable, want));
    e.platform = std::max(e.platform, ulpError(platform, want));
  }
  return e;
}

TEST(PortableMath, AsAccurateAsThePlatformLibraryInBothRoundingModes) {
  for (const auto& [rounding, modeName] :
       {std::tuple{FE_TONEAREST, "nearest"}, std::tuple{FE_TOWARDZERO, "toward zero"}}) {
    for (const Case& c : cases()) {
      const Errors e = measure(c, rounding);
      std::printf("%-10s %-12s max error: portable %.3f ulp, platform %.3f ulp\n", c.name.c_str(),
                  modeName, e.portable, e.platform);
      // Below 1 ulp, or no worse than the platform library where it is not (exp and pow round
      // toward zero in both: the same algorithm).
      EXPECT_LT(e.portable, std::max(1.0, e.platform + 0.01)) << c.name << ", " << modeName;
    }
  }
}

// The batch form must give each argument's own sin bit for bit, whatever mode the caller runs in
// (it switches once for the whole batch) and with the caller's mode restored after.
TEST(PortableMath, SinEachGivesWhatSinGivesOneByOne) {
  std::vector<double> x = {0.0,
                           -0.0,
                           1e-300,
                           0.5,
                           3.14159265358979,
                           -2.0,
                           6.2831853,
                           1e6,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> angle(-7.0, 7.0);
  for (int i = 0; i < 1000; ++i) x.push_back(angle(rng));
  for (const int rounding : {FE_TONEAREST, FE_TOWARDZERO}) {
    std::fesetround(rounding);
    std::vector<double> batch(x.size());
    libm::sinEach(x.data(), batch.data(), static_cast<int>(x.size()));
    EXPECT_EQ(std::fegetround(), rounding);
    for (size_t i = 0; i < x.size(); ++i) {
      const double one = libm::sin(x[i]);
      EXPECT_EQ(std::memcmp(&batch[i], &one, sizeof one), 0) << x[i] << " mode " << rounding;
    }
  }
  std::fesetround(FE_TONEAREST);
}

}  // namespace
}  // namespace corv
