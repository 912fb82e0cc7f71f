// The golden cases: a stream by name, the Blocks rendered from its start, and the digest of what
// they render, recorded once in render_digests.inc. The one table both the stream writer and the
// test runner read, on every platform.
#pragma once

#include <cstdint>

namespace corv::golden {

struct GoldenCase {
  const char* name;
  int blocks;
  uint64_t digest;  // 0: the loader rejects the stream, and must keep rejecting it
};

inline constexpr GoldenCase kGoldenCases[] = {
#include "tests/golden/render_digests.inc"
};

}  // namespace corv::golden
