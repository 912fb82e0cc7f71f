// The engine's transcendental functions: the portable library (engine/base/portable_math.h)
// beside the platform's C library, both called as the engine calls them, in round toward zero, over
// a Block's worth of arguments from the ranges the engine uses.
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "engine/base/portable_math.h"

namespace corv {
namespace {

std::vector<double> arguments(double lo, double hi) {
  std::vector<double> x(150);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = lo + (hi - lo) * (double(i) + 0.5) / double(x.size());
  return x;
}

template <class F>
void run(benchmark::State& state, double lo, double hi, F f) {
  std::fesetround(FE_TOWARDZERO);
  const std::vector<double> x = arguments(lo, hi);
  for (auto _ : state) {
    double sum = 0;
    for (double v : x) sum += f(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
  std::fesetround(FE_TONEAREST);
}

// The platform library through a pointer the compiler cannot see through, so it folds nothing.
template <class Fn>
Fn opaque(Fn f) {
  benchmark::DoNotOptimize(f);
  return f;
}

void BM_Sin(benchmark::State& s) {
  if (s.range(0)) return run(s, -7, 7, [](double x) { return libm::sin(x); });
  run(s, -7, 7, [f = opaque<double (*)(double)>(std::sin)](double x) { return f(x); });
}
void BM_Tan(benchmark::State& s) {
  if (s.range(0)) return run(s, 0, 1.5, [](double x) { return libm::tan(x); });
  run(s, 0, 1.5, [f = opaque<double (*)(double)>(std::tan)](double x) { return f(x); });
}
void BM_Atan(benchmark::State& s) {
  if (s.range(0)) return run(s, -4, 4, [](double x) { return libm::atan(x); });
  run(s, -4, 4, [f = opaque<double (*)(double)>(std::atan)](double x) { return f(x); });
}
void BM_Exp(benchmark::State& s) {
  if (s.range(0)) return run(s, -4, 4, [](double x) { return libm::exp(x); });
  run(s, -4, 4, [f = opaque<double (*)(double)>(std::exp)](double x) { return f(x); });
}
void BM_Log10(benchmark::State& s) {
  if (s.range(0)) return run(s, 1e-4, 1, [](double x) { return libm::log10(x); });
  run(s, 1e-4, 1, [f = opaque<double (*)(double)>(std::log10)](double x) { return f(x); });
}
void BM_Pow(benchmark::State& s) {
  if (s.range(0)) return run(s, 0.01, 1, [](double x) { return libm::pow(x, 2.7); });
  run(s, 0.01, 1,
      [f = opaque<double (*)(double, double)>(std::pow)](double x) { return f(x, 2.7); });
}

#define MATH_BENCHMARK(name) BENCHMARK(name)->ArgName("portable")->DenseRange(0, 1)
MATH_BENCHMARK(BM_Sin);
MATH_BENCHMARK(BM_Tan);
MATH_BENCHMARK(BM_Atan);
MATH_BENCHMARK(BM_Exp);
MATH_BENCHMARK(BM_Log10);
MATH_BENCHMARK(BM_Pow);

}  // namespace
}  // namespace corv
