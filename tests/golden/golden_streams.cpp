// golden_streams SOURCE_DIR OUT.cpp: writes the stream of every golden case (golden_cases.h) into a
// C++ source that defines goldenStream(), so that the runner (test_golden) needs nothing but the
// engine and builds for every platform. It runs on the build machine: the example songs need the
// song compiler, and a cross-build takes the streams from here rather than generating them itself.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/modules/envelope.h"
#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/routing.h"
#include "engine/song/embedded_song.h"
#include "engine/song/stream_codec.h"
#include "io/output_file.h"
#include "tests/fixtures/song_generator.h"
#include "tests/golden/golden_cases.h"
#include "tools/songtool/song_compiler.h"

namespace corv::golden {
namespace {

std::vector<uint8_t> compiledFile(const std::string& path) {
  songtool::Diagnostics diag(path);
  const auto song = songtool::compileSongFile(path, diag);
  if (!song) {
    std::string message = "does not compile:";
    for (const auto& d : diag.all()) message += "\n  " + diag.format(d);
    throw std::runtime_error(message);
  }
  return song->bytes;
}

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

// The stream a case's name stands for: the carried song, an example song, "soundingN" (every kind
// sounding) or "seedN" (an audible generated song).
std::vector<uint8_t> streamOf(const std::string& name, const std::string& root) {
  if (name == "corvalune") {
    const auto bytes = embeddedSong();
    return {bytes.begin(), bytes.end()};
  }
  if (name == "minimal") return compiledFile(root + "/songs/examples/minimal.yaml");
  if (name == "small") return compiledFile(root + "/tests/fixtures/songtool/small.yaml");
  if (name.rfind("sounding", 0) == 0)
    return encodeSong(soundingSong(static_cast<uint32_t>(std::stoul(name.substr(8)))));
  if (name.rfind("seed", 0) == 0) {
    const auto seed = static_cast<uint32_t>(std::stoul(name.substr(4)));
    return encodeSong(fixture::SongGenerator(seed, fixture::SongAim::Audible).song());
  }
  throw std::runtime_error("no stream is known by this name");
}

void appendBytes(std::string& s, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    s += (i % 20 == 0 ? "  " : " ") + std::to_string(bytes[i]) + ",";
    if (i % 20 == 19 || i + 1 == bytes.size()) s += "\n";
  }
}

std::string generatedSource(const std::string& root) {
  std::string s =
      "// Generated by golden_streams from tests/golden/render_digests.inc; do not edit.\n"
      "#include \"tests/golden/golden_stream_bytes.h\"\n\nnamespace corv::golden {\nnamespace "
      "{\n\n";
  std::string table =
      "struct NamedStream {\n  std::string_view name;\n  std::span<const uint8_t> "
      "bytes;\n};\n\nconst NamedStream kStreams[] = {\n";
  std::set<std::string> written;
  for (const GoldenCase& c : kGoldenCases) {
    if (!written.insert(c.name).second) continue;
    std::vector<uint8_t> bytes;
    try {
      bytes = streamOf(c.name, root);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("golden case \"") + c.name + "\": " + e.what());
    }
    const std::string id = "kStream" + std::to_string(written.size() - 1);
    s += "// " + std::string(c.name) + "\nconst uint8_t " + id + "[" +
         std::to_string(bytes.size()) + "] = {\n";
    appendBytes(s, bytes);
    s += "};\n\n";
    table += "    {\"" + std::string(c.name) + "\", " + id + "},\n";
  }
  s += table + "};\n\n}  // namespace\n\n";
  s += "std::span<const uint8_t> goldenStream(std::string_view name) {\n"
       "  for (const NamedStream& s : kStreams) {\n"
       "    if (s.name == name) return s.bytes;\n"
       "  }\n"
       "  return {};\n"
       "}\n\n}  // namespace corv::golden\n";
  return s;
}

}  // namespace
}  // namespace corv::golden

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: golden_streams SOURCE_DIR OUT.cpp\n");
    return EXIT_FAILURE;
  }
  std::string source;
  try {
    source = corv::golden::generatedSource(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "golden_streams: %s\n", e.what());
    return EXIT_FAILURE;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  if (const corv::Status written = corv::io::writeOutputFile(argv[2], {{bytes, source.size()}});
      !written.ok()) {
    std::fprintf(stderr, "golden_streams: %s\n", written.toString().c_str());
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
