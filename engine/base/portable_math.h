// The engine's transcendental functions. Every platform's C library computes these to its own last
// bits, so the engine takes them from one portable implementation instead: the C sources of musl's
// libm, compiled from Debian's source package with the engine's floating-point flags for every
// target (scripts/build_target_libs; docs/platforms.md names version and flags). A song then
// renders to the same bits on Linux and on Windows. Exact operations (sqrt, floor, fmod, fabs) stay
// with the compiler and the C library: they have only one right answer.
//
// The trigonometric functions run in round to nearest, whatever the caller's mode (as the C
// library's own do): their argument reduction and polynomials are written for it, and under round
// toward zero tan would be off by up to 1.5 ulp. exp, log10 and pow keep the caller's mode; they
// stay within about 1.2 ulp in it, and switching the mode would cost more than the call itself.
// tests/test_portable_math.cpp measures the errors, bench/bench_math.cpp the speed.
//
// Threading: plain functions without state; the trigonometric ones set and restore the calling
// thread's SSE control register around their call.
#pragma once

#include <xmmintrin.h>

extern "C" {
double musl_sin(double) noexcept;
double musl_cos(double) noexcept;
double musl_tan(double) noexcept;
double musl_atan(double) noexcept;
double musl_exp(double) noexcept;
double musl_log10(double) noexcept;
double musl_pow(double, double) noexcept;
}

namespace corv::libm {
namespace detail {

constexpr unsigned ROUNDING_BITS = 0x6000;  // MXCSR bits 13-14; 0 is round to nearest

template <class F>
inline double inNearest(F f) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved & ~ROUNDING_BITS);
  const double r = f();
  _mm_setcsr(saved);
  return r;
}

}  // namespace detail

inline double sin(double x) {
  return detail::inNearest([x] { return musl_sin(x); });
}
inline double cos(double x) {
  return detail::inNearest([x] { return musl_cos(x); });
}
// sin and atan of n arguments under one switch of the rounding mode: the same results as n calls
// of sin or atan. `out` may be `x`.
inline void sinEach(const double* x, double* out, int n) {
  detail::inNearest([=] {
    for (int i = 0; i < n; ++i) out[i] = musl_sin(x[i]);
    return 0.0;
  });
}
inline void atanEach(const double* x, double* out, int n) {
  detail::inNearest([=] {
    for (int i = 0; i < n; ++i) out[i] = musl_atan(x[i]);
    return 0.0;
  });
}
inline double tan(double x) {
  return detail::inNearest([x] { return musl_tan(x); });
}
inline double atan(double x) {
  return detail::inNearest([x] { return musl_atan(x); });
}
inline double exp(double x) { return musl_exp(x); }
inline double log10(double x) { return musl_log10(x); }
inline double pow(double x, double y) { return musl_pow(x, y); }

}  // namespace corv::libm
