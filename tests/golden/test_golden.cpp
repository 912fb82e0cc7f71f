// The referee for every change that must keep the output: digests of what a handful of streams
// render, recorded once in render_digests.inc and compared on every run, on Linux and (the same
// program cross-built, under Wine) on Windows. A digest changes only when an issue asks for
// different output bytes; then the new values are recorded there with the reason in the commit.
//
// test_golden [CASE...]: renders every case (or those named) with one worker and with nine; prints
// a line per case and exits 0 when every digest is the recorded one. CORV_GOLDEN_PRINT=1 prints
// every digest as a table row instead of comparing. A plain program, since the cross-build has no
// test framework.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stream_render.h"
#include "tests/golden/golden_cases.h"
#include "tests/golden/golden_stream_bytes.h"

namespace corv::golden {
namespace {

// FNV-1a over the float bytes: a fingerprint, not a security digest.
uint64_t fingerprint(const std::vector<float>& samples) {
  uint64_t h = 14695981039346656037ull;
  const auto* p = reinterpret_cast<const unsigned char*>(samples.data());
  for (size_t i = 0; i < samples.size() * sizeof(float); ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex(uint64_t v) {
  char s[19];
  std::snprintf(s, sizeof s, "0x%016llx", static_cast<unsigned long long>(v));
  return s;
}

// What one case renders with one worker count: its digest, 0 when the loader rejects the stream.
struct Rendered {
  uint64_t digest = 0;
  bool mostlySilent = false;
  std::string rejection;
};

Rendered render(std::span<const uint8_t> stream, int blocks, int workers) {
  Rendered r;
  auto rendered = renderMixBlocks(stream, blocks, workers);
  if (!rendered) {
    r.rejection = rendered.status().toString();
    return r;
  }
  const std::vector<float>& out = *rendered;
  // A digest of silence would referee nothing: every stream here is chosen to sound.
  const size_t audible = static_cast<size_t>(
      std::count_if(out.begin(), out.end(), [](float x) { return x != 0.0f && std::isfinite(x); }));
  r.mostlySilent = audible <= out.size() / 4;
  r.digest = fingerprint(out);
  return r;
}

// The case's failures (none: it renders the recorded bytes with both worker counts).
std::vector<std::string> check(const GoldenCase& c, bool printing) {
  std::vector<std::string> failures;
  const std::span<const uint8_t> stream = goldenStream(c.name);
  if (stream.empty()) return {"the generated source holds no stream of this name"};
  for (int workers : {1, 9}) {
    const Rendered r = render(stream, c.blocks, workers);
    if (printing) {
      if (workers == 1)
        std::printf("    {\"%s\", %d, %sull},\n", c.name, c.blocks,
                    r.rejection.empty() ? hex(r.digest).c_str() : "0x0");
      continue;
    }
    const std::string with =
        " with " + std::to_string(workers) + (workers == 1 ? " worker" : " workers");
    if (!r.rejection.empty()) {
      // A stream the loader rejects is recorded with digest 0: it must keep being rejected.
      if (c.digest != 0) failures.push_back("rejected" + with + ": " + r.rejection);
      continue;
    }
    if (c.digest == 0) failures.push_back("loads" + with + ", but is recorded as rejected");
    if (r.mostlySilent) failures.push_back("mostly silent" + with);
    if (r.digest != c.digest)
      failures.push_back("renders other bytes" + with + ": " + hex(r.digest) + " where " +
                         hex(c.digest) + " is recorded");
  }
  return failures;
}

int run(const std::vector<std::string_view>& names) {
  const bool printing = std::getenv("CORV_GOLDEN_PRINT") != nullptr;
  for (std::string_view n : names) {
    if (std::none_of(std::begin(kGoldenCases), std::end(kGoldenCases),
                     [&](const GoldenCase& c) { return n == c.name; })) {
      std::fprintf(stderr, "test_golden: no golden case is named \"%.*s\"\n",
                   static_cast<int>(n.size()), n.data());
      return 2;
    }
  }
  int cases = 0;
  int failed = 0;
  for (const GoldenCase& c : kGoldenCases) {
    if (!names.empty() && std::find(names.begin(), names.end(), c.name) == names.end()) continue;
    ++cases;
    const std::vector<std::string> failures = check(c, printing);
    if (!failures.empty()) ++failed;
    if (printing) {
      for (const std::string& f : failures) std::fprintf(stderr, "%s: %s\n", c.name, f.c_str());
      continue;
    }
    std::printf("%-4s %s (%d Blocks)\n", failures.empty() ? "ok" : "FAIL", c.name, c.blocks);
    for (const std::string& f : failures) std::printf("       %s\n", f.c_str());
    std::fflush(stdout);
  }
  if (printing) return failed > 0 ? 1 : 0;
  if (failed > 0) {
    std::printf("test_golden: %d of %d cases differ from the recorded digests\n", failed, cases);
    return 1;
  }
  std::printf("test_golden: %d case%s, every digest as recorded with 1 and 9 workers\n", cases,
              cases == 1 ? "" : "s");
  return 0;
}

}  // namespace
}  // namespace corv::golden

int main(int argc, char** argv) {
  std::vector<std::string_view> names(argv + 1, argv + argc);
  return corv::golden::run(names);
}
