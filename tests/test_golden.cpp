// The referee for every change that must keep the output: digests of what a handful of streams
// render, recorded once and compared on every run. A digest changes only when an issue asks for
// different output bytes; then the new values are recorded here with the reason in the commit.
// CORV_GOLDEN_PRINT=1 prints every digest as a table row instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/modules/envelope.h"
#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/routing.h"
#include "engine/song/embedded_song.h"
#include "engine/song/stream_codec.h"
#include "fixtures/song_generator.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/song_compiler.h"

namespace corv {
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

std::vector<uint8_t> compiledFile(const std::string& path) {
  songtool::Diagnostics diag(path);
  const auto song = songtool::compileSongFile(path, diag);
  if (!song) throw std::runtime_error("does not compile: " + path);
  return song->bytes;
}

struct GoldenCase {
  const char* name;
  int blocks;
  uint64_t digest;
};

// A song in which every kind sounds: one track per kind, whose instrument feeds an enveloped
// oscillator into the kind (its other inputs linked at random among the chain) with every parameter
// drawn inside its range and automation on some, plus a master that mixes the tracks and the sends.
SongDescription soundingSong(uint32_t seed) {
  std::mt19937 rng(seed);
  auto range = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  auto randomParams = [&](uint32_t kind) {
    std::vector<ParamDesc> params;
    const ParamSpec* rows = paramSpecs(kind);
    for (int k = 0; k < paramCount(kind); ++k) {
      ParamDesc p;
      p.raw = static_cast<uint32_t>(range(0, int64_t{rows[k].max} - rows[k].min));
      if ((rows[k].automatable & 0xFF) != 0 && range(0, 3) == 0) {
        p.key = static_cast<int32_t>(range(0, 3));
        p.low = static_cast<uint16_t>(
            range(0, std::min<int64_t>(65535, int64_t{rows[k].max} - rows[k].min)));
        p.high = static_cast<uint16_t>(
            range(0, std::min<int64_t>(65535, int64_t{rows[k].max} - rows[k].min)));
      } else {
        p.key = -1;
      }
      params.push_back(p);
    }
    return params;
  };
  auto module = [&](uint32_t kind, std::vector<std::pair<int, int>> links) {
    ModuleDesc m;
    m.kind = kind;
    m.params = randomParams(kind);
    for (auto [input, source] : links) m.links[input] = static_cast<uint8_t>(source);
    return m;
  };

  SongDescription s;
  s.ticksPerRow = static_cast<uint8_t>(range(6, 30));
  s.rowsPerBeat = 4;
  s.orderList = {0, 1, 0};
  for (const KindInfo& k : allKinds()) {
    if (k.code == KIND_OUTPUT) continue;
    TrackDesc t;
    t.noteColumns = static_cast<uint8_t>(range(1, 3));
    t.controlKeys = {0, 1, 2, 3};
    t.volume = static_cast<uint8_t>(range(64, 255));
    ModuleDesc out;
    out.kind = KIND_OUTPUT;
    out.params.resize(8);
    out.params[0].raw = static_cast<uint32_t>(range(0, 7));
    out.links[0] = 5;  // left: the kind under test
    out.links[1] = 4;  // right: the enveloped oscillator
    out.links[2] = 5;  // send0
    ModuleDesc osc = module(KIND_OSCILLATOR, {{0, 1}});
    ModuleDesc env = module(KIND_ENVELOPE, {});
    ModuleDesc amp = module(KIND_MULTIPLY, {{0, 2}, {1, 3}});
    std::vector<std::pair<int, int>> links = {{0, 4}};
    for (size_t i = 1; i < k.inputs.size(); ++i) {
      if (range(0, 2) != 0) links.push_back({static_cast<int>(i), static_cast<int>(range(1, 4))});
    }
    t.instrument.modules = {out, module(KIND_VOICE_PITCH, {}), osc, env,
                            amp, module(k.code, links)};
    s.tracks.push_back(std::move(t));
  }
  // The master: last Block's mix of the tracks plus send bus 0.
  TrackDesc master;
  master.noteColumns = 1;
  ModuleDesc out;
  out.kind = KIND_OUTPUT;
  out.params.resize(8);
  out.links[0] = 1;
  out.links[1] = 2;
  ModuleDesc left, right, sends;
  left.kind = right.kind = sends.kind = KIND_BUS_INPUT;
  left.params = {ParamDesc{8}};
  right.params = {ParamDesc{9}};
  sends.params = {ParamDesc{0}};
  ModuleDesc mix = module(KIND_MIXER, {{0, 1}, {1, 3}});
  out.links[0] = 4;
  master.instrument.modules = {out, left, right, sends, mix};
  s.masterTrack = static_cast<uint8_t>(s.tracks.size());
  s.tracks.push_back(std::move(master));

  for (int pi = 0; pi < 2; ++pi) {
    PatternDesc p;
    p.rowCount = 16;
    for (size_t t = 0; t + 1 < s.tracks.size(); ++t) {
      for (int r = 0; r < p.rowCount; ++r) {
        const int roll = static_cast<int>(range(0, 7));
        if (roll == 0) p.setNote(static_cast<int>(t), 0, r, static_cast<uint8_t>(range(36, 84)));
        if (roll == 1) p.setNote(static_cast<int>(t), 0, r, 1);  // note off
        for (int c = 0; c < 4; ++c) {
          if (range(0, 5) == 0)
            p.setControl(static_cast<int>(t), c, r,
                         ControlCell{static_cast<uint8_t>(range(1, 2)),
                                     static_cast<uint8_t>(range(0, 255))});
        }
      }
    }
    s.patterns.push_back(std::move(p));
  }
  return s;
}

std::vector<uint8_t> streamOf(const std::string& name) {
  const std::string root = CORV_SOURCE_DIR;
  if (name == "corvalune") {
    const auto bytes = embeddedSong();
    return {bytes.begin(), bytes.end()};
  }
  if (name == "minimal") return compiledFile(root + "/songs/examples/minimal.yaml");
  if (name == "small") return compiledFile(root + "/tests/fixtures/songtool/small.yaml");
  if (name.rfind("sounding", 0) == 0)
    return encodeSong(soundingSong(static_cast<uint32_t>(std::stoul(name.substr(8)))));
  // "seedN": a generated stream.
  return encodeSong(
      fixture::SongGenerator(static_cast<uint32_t>(std::stoul(name.substr(4)))).song());
}

// Blocks rendered from the start of each stream, with one worker and with nine.
constexpr GoldenCase kCases[] = {
#include "golden/render_digests.inc"
};

bool printing() { return std::getenv("CORV_GOLDEN_PRINT") != nullptr; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RendersTheRecordedBytes) {
  const GoldenCase& c = GetParam();
  const std::vector<uint8_t> stream = streamOf(c.name);
  for (int workers : {1, 9}) {
    std::vector<float> out;
    try {
      out = songtool::renderMixBlocks(stream, c.blocks, workers);
    } catch (const std::exception& e) {
      // A stream the loader rejects is recorded with digest 0: it must keep being rejected.
      if (printing()) {
        if (workers == 1) std::printf("    {\"%s\", %d, 0x0ull},\n", c.name, c.blocks);
        return;
      }
      EXPECT_EQ(c.digest, 0u) << c.name << " is rejected now: " << e.what();
      return;
    }
    // A digest of silence would referee nothing: the songs written to sound must sound.
    if (std::string(c.name).rfind("seed", 0) != 0) {
      const size_t audible = static_cast<size_t>(std::count_if(
          out.begin(), out.end(), [](float x) { return x != 0.0f && std::isfinite(x); }));
      EXPECT_GT(audible, out.size() / 4) << c.name << " is mostly silent";
    }
    const uint64_t d = fingerprint(out);
    if (printing()) {
      if (workers == 1)
        std::printf("    {\"%s\", %d, 0x%016llxull},\n", c.name, c.blocks,
                    static_cast<unsigned long long>(d));
      continue;
    }
    EXPECT_EQ(d, c.digest) << c.name << " with " << workers << " workers renders other bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, Golden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corv
