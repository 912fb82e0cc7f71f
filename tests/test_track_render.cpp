// Track rendering: gate views, voice counts, velocity, sends through the SendBus one Block later,
// the master track's mix input and output, and independence from the number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/block_pipeline.h"
#include "engine/graph/track_render.h"
#include "engine/modules/routing.h"
#include "engine/sequencer/sequencer.h"
#include "fixtures/sequencer_songs.h"

namespace corv {
namespace {

using namespace fixture;

// Each test sets the engine's rounding mode and initialises the signal buffers before loading a
// song, so the exact float comparisons below can hold.
class TrackRender : public ::testing::Test {
 protected:
  void SetUp() override {
    setEngineRounding();
    initSignalBuffers();
  }
};

// Builds a song whose order list plays pattern 0 once; `master` is an index into `tracks`, and the
// tick count per row defaults to 1.
SongDescription song(std::vector<TrackDesc> tracks, uint8_t master,
                     std::vector<PatternDesc> patterns, uint8_t ticksPerRow = 1) {
  SongDescription s;
  s.ticksPerRow = ticksPerRow;
  s.masterTrack = master;
  s.orderList = {0};
  s.tracks = std::move(tracks);
  s.patterns = std::move(patterns);
  return s;
}

InstrumentDesc instrument(std::vector<ModuleDesc> modules) {
  InstrumentDesc inst;
  inst.modules = std::move(modules);
  return inst;
}

// Plays constant left and right values (in thousandths).
InstrumentDesc constantPair(int32_t left, int32_t right) {
  return instrument({output(1, 2), constant(left), constant(right)});
}

// Volume byte v as the loader stores it.
double volumeOf(uint8_t v) { return static_cast<float>(v * 0.003921568859368563); }

TEST_F(TrackRender, GateFollowsTheFourFlags) {
  auto e = load(song({track(1, constantPair(0, 0))}, 0, {pattern(1)}));
  Track& tr = e->tracks[0];
  struct Case {
    bool gate, restart, onset;
    const float* signal;
  };
  // Gate with restart gives RestartSignal whatever the onset; gate alone gives OneSignal; onset
  // without gate gives OnsetSignal; restart without gate or onset is ignored and gives ZeroSignal.
  const Case cases[] = {
      {true, true, false, RestartSignal()}, {true, true, true, RestartSignal()},
      {true, false, false, OneSignal()},    {true, false, true, OneSignal()},
      {false, false, true, OnsetSignal()},  {false, true, true, OnsetSignal()},
      {false, false, false, ZeroSignal()},  {false, true, false, ZeroSignal()},
  };
  // Each case overwrites voice 5's three flags in place; the EXPECT compares pointers, so the
  // context must point at the shared signal and not at a copy of it.
  for (const Case& c : cases) {
    tr.voiceGate[5] = c.gate;
    tr.voiceRestart[5] = c.restart;
    tr.voiceOnset[5] = c.onset;
    VoiceContext ctx;
    fillVoiceContext(e->renderView(), 0, ctx, 5);
    EXPECT_EQ(ctx.gate, c.signal) << c.gate << c.restart << c.onset;
    EXPECT_EQ(ctx.voice, 5);
  }
}

TEST_F(TrackRender, ContextCarriesEveryVoiceFrequencyAndTheTrackInputs) {
  auto e =
      load(song({track(1, constantPair(0, 0)), track(2, passThroughMaster())}, 1, {pattern(1)}));
  advanceBlock(*e);
  for (int t = 0; t < 2; ++t) e->tracks[t].voiceFreq[12] = 123.5f;
  e->instruments[1].stamp = 41;

  VoiceContext ctx;
  fillVoiceContext(e->renderView(), 0, ctx, 0);
  // Voice 12 is past the one- or two-voice counts of these tracks, yet the context still carries
  // its frequency.
  EXPECT_EQ(ctx.voiceFreq[12], 123.5f) << "an entry beyond the voice count is defined";
  EXPECT_EQ(ctx.tempo, e->tracks[0].tempo);
  EXPECT_EQ(ctx.mixInput, ZeroSignal());
  EXPECT_EQ(ctx.sends, &e->mix.busInputs[0][0][0]) << "each track's own view of the buses";

  // Track 1 is the master here (index 1), so its mix input is the master input and its stamp comes
  // from instrument 1.
  fillVoiceContext(e->renderView(), 1, ctx, 1);
  EXPECT_EQ(ctx.mixInput, e->mix.masterInput);
  EXPECT_EQ(ctx.stamp, 41);
}

TEST_F(TrackRender, VoiceCountFollowsTheTableSelection) {
  SongDescription s = song({track(3, constantPair(1000, 0))}, 0, {pattern(1)});
  s.tables = {table(4, 1)};  // slot 5 stays unfilled: no voice rows
  auto e = load(s);
  Track& tr = e->tracks[0];
  struct Case {
    int32_t table;
    int32_t voices;
  };
  // Table -1 selects no table, so the voice count is the track's 3 columns; table 0 gives 1 voice;
  // table 5 was never filled and gives 0.
  const Case cases[] = {{-1, 3}, {0, 1}, {5, 0}};
  for (const Case& c : cases) {
    tr.arpTable = c.table;
    tr.voiceOnset[15] = true;
    tr.voiceRestart[9] = true;
    // The instrument stamp goes up once per rendered voice, and each voice adds a constant 1.0 to
    // the left mix, so 3 voices give a first sample of 3.0.
    int32_t stamp = e->instruments[0].stamp;
    renderTrack(e->renderView(), 0, 0, DenormalMode::Keep);
    EXPECT_EQ(tr.voiceCount, c.voices) << c.table;
    EXPECT_EQ(e->instruments[0].stamp, stamp + c.voices) << c.table;
    EXPECT_EQ(e->mix.trackMix(0, 0)[0], static_cast<float>(c.voices)) << c.table;
    // The onset and restart flags are cleared by the render even when no voice is rendered.
    EXPECT_FALSE(tr.voiceOnset[15]) << c.table;
    EXPECT_FALSE(tr.voiceRestart[9]) << c.table;
  }
}

TEST_F(TrackRender, VelocityOfTheLastRenderedVoiceStaysOnKeyEightParameters) {
  struct Case {
    int startedColumn;  // -1: none
    uint8_t columns;
    float x;
  };
  const float full = std::nextafter(1.0f, 0.0f);  // 127 x 1/127, stored toward zero
  // The key-eight probe gets the velocity of the last voice rendered: a note in column 0 of a
  // two-column track leaves column 1 last, with no note, so 0; with no note at all it is 0 too.
  const Case cases[] = {{0, 1, full}, {1, 2, full}, {0, 2, 0.0f}, {-1, 1, 0.0f}};
  for (const Case& c : cases) {
    PatternDesc p = pattern(4);
    if (c.startedColumn >= 0) p.setNote(0, c.startedColumn, 0, 60);
    auto e = load(song({track(c.columns, instrument({output(0, 0), probe(8), probe(7)}))}, 0, {p}));
    advanceBlock(*e);
    EXPECT_EQ(e->instruments[0].modules[1]->params[0].value, c.x)
        << c.startedColumn << "/" << int(c.columns);
    EXPECT_EQ(e->instruments[0].modules[2]->params[0].value, 0.0f);
  }
}

// The SendBus half the last finished Block wrote: every track's sends summed in mix order.
std::vector<float> lastSendBus(Engine& e) {
  // One row of BLOCK_FRAMES per bus, so bus n, frame k is at n * BLOCK_FRAMES + k.
  std::vector<float> bus(SEND_BUSES * BLOCK_FRAMES, 0.0f);
  sumSends(e.renderView(), e.blocksDone - 1, 0xFF, bus.data());
  return bus;
}

// Track 0 (two voices, volume 128) sends 0.5 unscaled to bus 3 and 0.75 scaled to bus 5; track 1
// sends 0.25 to bus 3 and plays it too; the master plays bus 3 left and bus 5 right.
SongDescription sendSong(PatternDesc p) {
  // Module 1 goes to bus 3 unscaled and module 2 goes to bus 5 scaled by the track volume.
  TrackDesc sender = track(
      2, instrument({output(0, 0, {{1, 3, false}, {2, 5, true}}), constant(500), constant(750)}),
      128);
  TrackDesc second = track(1, instrument({output(1, 1, {{1, 3, false}}), constant(250)}));
  TrackDesc master = track(1, instrument({output(1, 2), busInput(3), busInput(5)}));
  return song({sender, second, master}, 2, {p});
}

TEST_F(TrackRender, SendsReachTheBusesOneBlockLater) {
  auto e = load(sendSong(pattern(8)));
  const float scaled = static_cast<float>(0.75 * volumeOf(128));
  // The two voices accumulate in turn: the first scaled value is rounded to float, then the second
  // is added in double, matching the mix's order.
  const float bus5 = static_cast<float>(static_cast<double>(scaled) + 0.75 * volumeOf(128));

  advanceBlock(*e);
  // Block 0's master reads the bus half that nothing has written yet.
  EXPECT_EQ(e->mix.mixBlock[0], 0.0f) << "the first Block reads an empty half";
  const std::vector<float> written = lastSendBus(*e);
  // Bus 3 = 0.5 + 0.5 from track 0's two voices + 0.25 from track 1 = 1.25.
  EXPECT_EQ(written[3 * BLOCK_FRAMES + 7], 1.25f);
  EXPECT_EQ(written[5 * BLOCK_FRAMES + 7], bus5);
  EXPECT_EQ(written[4 * BLOCK_FRAMES + 7], 0.0f);

  for (int b = 1; b < 4; ++b) {
    advanceBlock(*e);
    for (int k = 0; k < BLOCK_FRAMES; ++k) {
      // From Block 1 on, every frame of the master's output is the previous Block's buses.
      ASSERT_EQ(e->mix.mixBlock[2 * k], 1.25f) << "Block " << b << ", frame " << k;
      ASSERT_EQ(e->mix.mixBlock[2 * k + 1], bus5) << "Block " << b << ", frame " << k;
    }
  }
}

TEST_F(TrackRender, CutTrackStillSendsItsCachedBlocks) {
  PatternDesc p = pattern(8);
  p.setNote(1, 0, 1, 127);  // track 1 is cut from Block 1 on
  auto e = load(sendSong(p));
  advanceBlock(*e);
  // Block 0 is row 0, before the cut, so track 1 still plays its 0.25.
  EXPECT_EQ(lastTrackMix(*e, 1)[0], 0.25f);
  const int32_t stamp = e->instruments[1].stamp;

  for (int b = 1; b < 4; ++b) {
    advanceBlock(*e);
    EXPECT_EQ(lastTrackMix(*e, 1)[0], 0.0f) << b;
    // Track 1 is silent now, yet bus 3 keeps its 0.25, so the sends come from the track's cached
    // output.
    EXPECT_EQ(lastSendBus(*e)[3 * BLOCK_FRAMES], 1.25f) << b;
    EXPECT_EQ(e->mix.mixBlock[0], 1.25f) << b;
  }
  EXPECT_EQ(e->instruments[1].stamp, stamp) << "a cut track does not evaluate";
}

TEST_F(TrackRender, TrackCutFromTheStartSendsTheUnevaluatedBuffer) {
  PatternDesc p = pattern(8);
  p.setNote(1, 0, 0, 127);
  auto e = load(sendSong(p));
  advanceBlock(*e);
  // Cut from row 0, track 1 never renders, and its send adds nothing to track 0's 0.5 + 0.5.
  EXPECT_EQ(lastSendBus(*e)[3 * BLOCK_FRAMES], 1.0f) << "only track 0's two voices";
}

TEST_F(TrackRender, MasterHearsThePreviousMixThroughBusInputEightAndNine) {
  TrackDesc a = track(1, constantPair(250, 500));
  TrackDesc b = track(2, constantPair(-125, 1000), 64);
  auto e = load(song({a, track(1, passThroughMaster(), 128), b}, 1, {pattern(4)}));
  const double master = volumeOf(128);
  const double bVolume = volumeOf(64);
  // Track b's two voices: the mix adds each voice times the volume.
  auto twice = [&](double v) {
    float once = static_cast<float>(bVolume * v);
    return static_cast<float>(static_cast<double>(once) + bVolume * v);
  };
  const float left = static_cast<float>(0.25 + twice(-0.125));
  const float right = static_cast<float>(0.5 + twice(1.0));

  advanceBlock(*e);
  // The master hears the previous Block's mix, so Block 0 is silent.
  EXPECT_EQ(e->mix.mixBlock[0], 0.0f);
  for (int block = 1; block < 3; ++block) {
    advanceBlock(*e);
    EXPECT_EQ(e->mix.masterInput[0], static_cast<float>(left * master));
    EXPECT_EQ(e->mix.masterInput[1], static_cast<float>(right * master));
    for (int k = 0; k < BLOCK_FRAMES; ++k) {
      ASSERT_EQ(e->mix.mixBlock[2 * k], static_cast<float>(left * master)) << k;
      ASSERT_EQ(e->mix.mixBlock[2 * k + 1], static_cast<float>(right * master)) << k;
    }
  }
}

TEST_F(TrackRender, MasterOutputIsSilentWhenCutOrWithoutVoices) {
  struct Case {
    const char* name;
    uint8_t columns;
    bool cut;
    float out;
  };
  const Case cases[] = {
      {"playing", 1, false, 0.5f},
      {"cut", 1, true, 0.0f},
      {"no voices", 0, false, 0.0f},
  };
  for (const Case& c : cases) {
    PatternDesc p = pattern(4);
    if (c.cut) p.setNote(0, 0, 1, 127);
    auto e = load(song({track(c.columns, constantPair(500, 500))}, 0, {p}));
    advanceBlock(*e);
    // The cut falls on row 1, so Block 0 still plays 0.5 unless the track has no columns.
    EXPECT_EQ(e->mix.mixBlock[0], c.columns ? 0.5f : 0.0f) << c.name << ", Block 0";
    for (int b = 1; b < 3; ++b) {
      advanceBlock(*e);
      EXPECT_EQ(e->mix.mixBlock[0], c.out) << c.name << ", Block " << b;
      EXPECT_EQ(e->mix.mixBlock[299], c.out) << c.name << ", Block " << b;
    }
  }
}

// Seventeen tracks with notes, a step table, cross-feeding sends and bus reads; the master at 16.
SongDescription busySong() {
  SongDescription s;
  s.ticksPerRow = 3;
  s.masterTrack = 16;
  s.orderList = {0, 1, 0};
  PatternDesc p0 = pattern(6), p1 = pattern(5);
  for (int t = 0; t < 16; ++t) {
    ModuleDesc mixer =
        module(KIND_MIXER, {rawParam(1), rawParam(4), rawParam(0), rawParam(0)}, {{0, 2}, {1, 3}});
    InstrumentDesc inst =
        instrument({output(1, 3, {{1, t % 8, t % 2 == 0}, {1, (t + 3) % 8, false}}), mixer,
                    voicePitch(), busInput((t * 5) % 8)});
    // The volume runs from 100 for track 0 to 235 for track 15, so it still fits a byte.
    TrackDesc tr = track(2, inst, static_cast<uint8_t>(100 + 9 * t), {NO_AUTOMATION_KEY});
    s.tracks.push_back(tr);
    for (int r = 0; r < 6; ++r) {
      // Notes alternate between the two columns by row, with pitches in 40..79.
      p0.setNote(t, r % 2, r, static_cast<uint8_t>(40 + (t * 7 + r * 5) % 40));
      if (r < 5 && (r + t) % 3 == 0) p1.setNote(t, 1, r, static_cast<uint8_t>(50 + t));
    }
    if (t % 4 == 1) p1.setNote(t, 0, 2, 97);
    // Note 127 cuts track 6 from row 3 of pattern 0.
    if (t == 6) p0.setNote(t, 0, 3, 127);
  }
  // Track 3 selects table 0 at the start of pattern 0 and table 255 at row 4 of pattern 1.
  p0.setControl(3, 0, 0, {CONTROL_SELECT_TABLE, 0});
  p1.setControl(3, 0, 4, {CONTROL_SELECT_TABLE, 255});
  // The master, track 16, reads bus inputs 8 and 9 and sends to bus 2 scaled.
  s.tracks.push_back(
      track(1, instrument({output(1, 2, {{1, 2, true}}), busInput(8), busInput(9)}), 200));
  s.patterns = {p0, p1};
  ArpStep up;
  up.semitone = 7;
  s.tables = {table(8, 2, {{ArpStep{}, up}, {up, ArpStep{}}})};
  return s;
}

// Every Block through advanceBlock on this thread, one worker.
std::vector<float> renderInOrder(const SongDescription& s, int blocks) {
  // One worker, with every Block driven from this thread: the reference output.
  auto e = load(s, 1);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(blocks) * BLOCK_SAMPLES);
  for (int b = 0; b < blocks; ++b) {
    advanceBlock(*e);
    out.insert(out.end(), e->mix.mixBlock, e->mix.mixBlock + BLOCK_SAMPLES);
  }
  return out;
}

// The Blocks through the scheduler, in runs of `run` Blocks, with `awake` threads rendering.
std::vector<float> renderScheduled(const SongDescription& s, int workers, int awake, int blocks,
                                   int run) {
  auto e = load(s, workers, awake);
  std::vector<float> out(static_cast<size_t>(blocks) * BLOCK_SAMPLES);
  BlockHooks hooks;
  int expected = 0;
  // Each output Block is checked to come in order and is copied to its own slot, so a late or
  // repeated Block shows up.
  hooks.after = [&](int b, const float* block) {
    EXPECT_EQ(b, expected++) << "output Blocks arrive in order";
    std::memcpy(out.data() + static_cast<size_t>(b) * BLOCK_SAMPLES, block,
                sizeof(float) * BLOCK_SAMPLES);
  };
  // The last run is shorter when `run` does not divide `blocks`: 300 in runs of 7 gives 42 runs
  // and a final 6.
  for (int first = 0; first < blocks; first += run) {
    renderBlocks(*e, std::min(run, blocks - first), hooks);
  }
  return out;
}

TEST_F(TrackRender, OutputDoesNotDependOnTheWorkersOrTheSchedule) {
  const SongDescription s = busySong();
  const int blocks = 300;  // several times the ring of track outputs
  const std::vector<float> one = renderInOrder(s, blocks);
  bool audible = false;
  // Every sample is finite and at least one is non-zero, so the bitwise comparison below is not
  // trivially met by silence or NaNs.
  for (float x : one) {
    ASSERT_TRUE(std::isfinite(x));
    audible |= x != 0.0f;
  }
  ASSERT_TRUE(audible);
  struct Case {
    int workers, awake, run;
  };
  // One thread; as many as cores; more threads than tracks; renderBlocks called in short runs.
  const Case cases[] = {{1, 1, blocks}, {9, 2, blocks}, {9, 10, blocks}, {4, 5, 7}, {9, 3, 1}};
  for (const Case& c : cases) {
    const std::vector<float> many = renderScheduled(s, c.workers, c.awake, blocks, c.run);
    ASSERT_EQ(many.size(), one.size());
    // memcmp requires bit-identical floats, so any reordering of the sums across threads would
    // fail.
    EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(float)), 0)
        << c.workers << " workers, " << c.awake << " awake, runs of " << c.run;
  }
}

}  // namespace
}  // namespace corv
