// The loading budget: the estimate against what loading really allocates, the refusal of a stream
// over the budget (naming the track and Module) before anything is built, and the carried song far
// inside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/load_budget.h"
#include "engine/modules/delay_lines.h"
#include "engine/modules/envelope.h"
#include "engine/modules/kinds.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/pad_wavetable.h"
#include "engine/modules/reverb.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"
#include "engine/song/stream_codec.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/diagnostics.h"
#include "tools/songtool/song_compiler.h"

namespace corv {
namespace {

using ::testing::HasSubstr;

// One track per entry of `instruments`, each with eight voices and the given Module kinds.
SongDescription songOf(const std::vector<std::vector<uint32_t>>& instruments) {
  SongDescription s;
  s.orderList = {0};
  for (const auto& kinds : instruments) {
    TrackDesc t;
    t.noteColumns = 8;
    for (uint32_t k : kinds) {
      ModuleDesc m;
      m.kind = k;
      m.params.resize(static_cast<size_t>(paramCount(k)));
      t.instrument.modules.push_back(m);
    }
    s.tracks.push_back(t);
  }
  PatternDesc p;
  p.rowCount = 4;
  s.patterns.push_back(p);
  return s;
}

// Every kind that allocates at initialisation, on one track.
const std::vector<uint32_t> kHeavyKinds = {KIND_OUTPUT,        KIND_REVERB,     KIND_DELAY,
                                           KIND_COMB,          KIND_CHORUS,     KIND_SAMPLER,
                                           KIND_PAD_WAVETABLE, KIND_OSCILLATOR, KIND_ENVELOPE};

size_t heapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The estimate covers what loading allocates (so a kind whose buffers it forgot shows up here)
// without counting much more.
TEST(LoadBudget, EstimateCoversWhatLoadingAllocates) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators do not report to mallinfo2";
  SongDescription song = songOf({kHeavyKinds, {KIND_OUTPUT, KIND_REVERB}});
  // The Envelope's curve memos are sized from its times: 1 s of attack, 2 s of decay.
  for (ModuleDesc& m : song.tracks[0].instrument.modules) {
    if (m.kind != KIND_ENVELOPE) continue;
    m.params[1].raw = 100;
    m.params[2].raw = 200;
    m.params[5].raw = 32;  // time scale 1
  }
  const LoadEstimate e = estimateLoad(song);
  LoadOptions options;
  options.workerCount = 1;
  ASSERT_TRUE(buildEngine(song, options).ok());  // the process-wide tables are built once, here
  const size_t before = heapInUse();
  auto engine = buildEngine(song, options);
  ASSERT_TRUE(engine.ok()) << engine.status().toString();
  const size_t used = heapInUse() - before;
  EXPECT_GE(e.memoryBytes, used);
  EXPECT_LE(e.memoryBytes, used + used / 10) << "estimate " << e.memoryBytes << ", used " << used;
  EXPECT_EQ(e.wavetableBuilds, 2u);  // the PadWavetable's own, and again after the pre-render
  EXPECT_EQ(e.prerenders, 1u);
}

TEST(LoadBudget, StreamOverTheBudgetIsRefusedNamingTrackAndModule) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> instruments;
    LoadBudget budget;
    const char* what;
    const char* where;
  };
  LoadBudget fewBuilds;
  fewBuilds.wavetableBuilds = 2;
  LoadBudget fewEvaluations;
  fewEvaluations.prerenderEvaluations = 10000;
  // A Reverb of eight voices holds 56 MiB of lines: the 19th on track 1 passes 1 GiB.
  std::vector<uint32_t> reverbs(24, KIND_REVERB);
  const std::vector<Case> cases = {
      {"memory",
       {{KIND_OUTPUT}, reverbs},
       {},
       "memory budget of 1024 MiB",
       "track 1, module 18 (Reverb)"},
      {"wavetable builds",
       {{KIND_OUTPUT}, {KIND_OUTPUT, KIND_SAMPLER, KIND_SAMPLER, KIND_PAD_WAVETABLE}},
       fewBuilds,
       "2 PadWavetable builds",
       "track 1, module 3 (PadWavetable)"},
      {"pre-render work",
       {{KIND_OUTPUT, KIND_SAMPLER, KIND_SAMPLER, KIND_OSCILLATOR, KIND_OSCILLATOR}},
       fewEvaluations,
       "10000 Module evaluations",
       "track 0, module 2 (Sampler)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadOptions options;
    options.budget = c.budget;
    const Status refused = loadSong(encodeSong(songOf(c.instruments)), options).status();
    EXPECT_EQ(refused.code(), StatusCode::InvalidData);
    EXPECT_THAT(refused.toString(), HasSubstr("the stream is too large to load: "));
    EXPECT_THAT(refused.toString(), HasSubstr(c.what));
    EXPECT_THAT(refused.toString(), HasSubstr(c.where));
  }
}

TEST(LoadBudget, CarriedSongStaysFarInside) {
  songtool::Diagnostics diag("corvalune.yaml");
  const auto song =
      songtool::compileSongFile(std::string(CORV_SOURCE_DIR) + "/songs/corvalune.yaml", diag);
  ASSERT_TRUE(song.ok()) << song.status().toString();
  const LoadEstimate e = estimateLoad(song->song);
  const LoadBudget budget;
  EXPECT_LT(e.memoryBytes, budget.memoryBytes / 8) << e.memoryBytes;
  EXPECT_LT(e.wavetableBuilds, budget.wavetableBuilds / 8);
  EXPECT_LT(e.prerenderEvaluations, budget.prerenderEvaluations / 8);
}

// songtool render: the refusal is one clear line, a failure status and no output file.
TEST(LoadBudget, SongtoolRenderRefusesAndWritesNothing) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corv_budget_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path stream = dir / "big.bin";
  {
    const auto bytes = encodeSong(songOf({{KIND_OUTPUT, KIND_REVERB, KIND_REVERB}}));
    std::ofstream(stream, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  songtool::RenderRequest request;
  request.blocks = 1;
  request.length = songtool::RenderLength::Blocks;
  request.budget.memoryBytes = uint64_t{100} << 20;  // two Reverbs of eight voices need 112 MiB
  std::ostringstream report, err;
  const fs::path out = dir / "out.f32";
  EXPECT_NE(songtool::renderCommand(stream.string(), request, out.string(), report, err), 0);
  EXPECT_THAT(err.str(), HasSubstr("too large to load"));
  EXPECT_THAT(err.str(), HasSubstr("track 0, module 2 (Reverb)"));
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corv
