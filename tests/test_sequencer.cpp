// The tick sequencer: note timing and the gate flags it leaves for rendering, release and cut,
// table selection, the step clock and step playing, position advance and control type 7, and the
// timing walk that tools use in place of rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/block_pipeline.h"
#include "engine/graph/track_render.h"
#include "engine/sequencer/sequencer.h"
#include "engine/sequencer/timing.h"
#include "fixtures/sequencer_songs.h"

namespace corv {
namespace {

using namespace fixture;

class Sequencer : public ::testing::Test {
 protected:
  void SetUp() override {
    setEngineRounding();
    initSignalBuffers();
  }
};

// Track 0 plays each voice's frequency (so its TrackMix shows which notes sound); track 1 is the
// master. Track 0 gets one control column without a lane for control effects.
SongDescription pitchSong(uint8_t ticksPerRow, uint8_t noteColumns,
                          std::vector<PatternDesc> patterns, std::vector<uint8_t> order = {0}) {
  SongDescription song;
  song.ticksPerRow = ticksPerRow;
  song.rowsPerBeat = 4;
  song.masterTrack = 1;
  song.orderList = std::move(order);
  song.tracks = {track(noteColumns, pitchInstrument(), 255, {NO_AUTOMATION_KEY}),
                 track(1, passThroughMaster())};
  song.patterns = std::move(patterns);
  return song;
}

void run(Engine& e, int blocks) {
  for (int b = 0; b < blocks; ++b) advanceBlock(e);
}

// The row work advanceBlock would do next, without rendering: the gate a voice would get.
const float* nextGate(Engine& e, int t, int v) {
  TrackClock clock = e.sequencer.clocks[t];
  const BlockTiming timing = stepTiming(e.song, e.tracks, clock.position, clock.ticksPerRow);
  playTrackRow(e.sequencerView(), t, timing);
  VoiceContext ctx;
  fillVoiceContext(e.renderView(), t, ctx, v);
  return ctx.gate;
}

std::string gateName(const float* g) {
  if (g == ZeroSignal()) return "ZeroSignal";
  if (g == OneSignal()) return "OneSignal";
  if (g == OnsetSignal()) return "OnsetSignal";
  if (g == RestartSignal()) return "RestartSignal";
  return "unknown";
}

TEST_F(Sequencer, NoteFrequencyIsStoredTowardZero) {
  struct Case {
    int note;
    float hz;
  };
  const Case cases[] = {
      {58, 440.0f},
      {70, 880.0f},                        // 880.0000181785085 before the store
      {46, std::nextafter(220.0f, 0.0f)},  // 219.99999545537298 before the store
  };
  for (const Case& c : cases) EXPECT_EQ(noteFrequency(c.note), c.hz) << c.note;
}

TEST_F(Sequencer, InitTracksSetsTempoAndReleasesEveryColumn) {
  struct Case {
    uint8_t ticksPerRow;
    uint8_t rowsPerBeat;
    int32_t tempo;
  };
  const Case cases[] = {{46, 4, 95}, {37, 4, 119}, {4, 4, 1102}, {46, 3, 127}};
  for (const Case& c : cases) {
    SongDescription song = pitchSong(c.ticksPerRow, 3, {pattern(1)});
    song.rowsPerBeat = c.rowsPerBeat;
    auto e = load(song);
    for (int t = 0; t < 2; ++t) EXPECT_EQ(e->tracks[t].tempo, c.tempo) << int(c.ticksPerRow);
    const Track& tr = e->tracks[0];
    for (int v = 0; v < MAX_VOICES; ++v) {
      EXPECT_FALSE(tr.voiceGate[v]);
      EXPECT_EQ(tr.voiceRestart[v], v < 3) << v;
    }
    for (int j = 0; j < MAX_NOTE_COLUMNS; ++j) EXPECT_EQ(tr.columnNote[j], -1);
    for (int i = 0; i < HELD_NOTES; ++i) EXPECT_EQ(tr.heldNotes[i], -1);
    EXPECT_EQ(tr.arpTable, -1);
    EXPECT_EQ(e->sequencer.clocks[0].ticksPerRow, c.ticksPerRow);
  }
}

TEST_F(Sequencer, NoteStartsInItsBlockAfterAnEarlyRelease) {
  PatternDesc p = pattern(4);
  p.setNote(0, 2, 0, 50);
  p.setNote(0, 2, 1, 60);
  auto e = load(pitchSong(3, 3, {p}));
  const Track& tr = e->tracks[0];

  run(*e, 2);
  EXPECT_TRUE(tr.voiceGate[2]);
  EXPECT_EQ(lastTrackMix(*e, 0)[0], noteFrequency(50));

  run(*e, 1);  // the last tick of row 0: the voice of the next row's note is released already
  EXPECT_FALSE(tr.voiceGate[2]);
  EXPECT_TRUE(tr.voiceRestart[2]);
  EXPECT_EQ(tr.voiceFreq[2], noteFrequency(50));

  run(*e, 1);  // row 1, tick 0
  const float expected = static_cast<float>(440.0 * std::pow(2.0, 2 * 0.0833333358168602));
  EXPECT_EQ(noteFrequency(60), expected);
  EXPECT_TRUE(tr.voiceGate[2]);
  EXPECT_EQ(tr.voiceFreq[2], expected);
  EXPECT_EQ(tr.voiceVelocity[2], 127);
  EXPECT_EQ(lastTrackMix(*e, 0)[0], expected);
  EXPECT_EQ(lastTrackMix(*e, 0)[1], expected);
  EXPECT_FALSE(tr.voiceGate[0]);
  EXPECT_EQ(tr.voiceVelocity[0], 0);
}

TEST_F(Sequencer, GateViewsFollowTheVoiceFlags) {
  PatternDesc first = pattern(4);
  first.setNote(0, 0, 0, 60);

  PatternDesc twoNotes = first;
  twoNotes.setNote(0, 0, 1, 62);

  PatternDesc released = first;
  released.setNote(0, 0, 1, 97);

  // A table step starts the voice after the Block of the note; the next row releases it before
  // it is rendered.
  PatternDesc stepReleased = first;
  stepReleased.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
  stepReleased.setNote(0, 0, 1, 97);

  struct Case {
    const char* name;
    PatternDesc pattern;
    uint8_t ticksPerRow;
    int blocks;  // rendered before the row work under test
    const float* gate;
  };
  const Case cases[] = {
      {"first note of the song", first, 2, 0, RestartSignal()},
      {"held on its second tick", first, 2, 1, OneSignal()},
      {"second note on the column", twoNotes, 2, 2, RestartSignal()},
      {"released and rendered", released, 2, 3, ZeroSignal()},
      {"step started, released before rendering", stepReleased, 4, 4, OnsetSignal()},
  };
  for (const Case& c : cases) {
    SongDescription song = pitchSong(c.ticksPerRow, 1, {c.pattern});
    song.tables = {table(16)};  // one step per Block at 4 ticks per row
    auto e = load(song);
    run(*e, c.blocks);
    EXPECT_EQ(gateName(nextGate(*e, 0, 0)), gateName(c.gate)) << c.name;
  }
}

TEST_F(Sequencer, ReleaseAndCutNotes) {
  PatternDesc p = pattern(8);
  p.setNote(0, 0, 0, 60);
  p.setNote(0, 1, 0, 64);
  p.setNote(0, 0, 1, 97);
  p.setNote(0, 1, 2, 127);
  p.setControl(0, 0, 4, {1, 0});  // any non-zero control type ends the cut
  p.setNote(0, 0, 5, 127);
  p.setNote(0, 0, 6, 67);  // so does a note
  auto e = load(pitchSong(2, 2, {p}));
  const Track& tr = e->tracks[0];
  const float both = static_cast<float>(static_cast<double>(noteFrequency(60)) + noteFrequency(64));
  const float replaced =
      static_cast<float>(static_cast<double>(noteFrequency(67)) + noteFrequency(64));

  run(*e, 2);
  EXPECT_EQ(lastTrackMix(*e, 0)[0], both);
  run(*e, 1);  // row 1: 97 releases column 0 only
  EXPECT_FALSE(tr.voiceGate[0]);
  EXPECT_TRUE(tr.voiceGate[1]);
  EXPECT_EQ(tr.columnNote[0], 60) << "a release keeps the column's note";

  struct Step {
    int blocks;
    bool cut;
    float mix;
  };
  const Step steps[] = {
      {2, true, 0.0f},       // row 2: cut from the Block of its row on
      {2, true, 0.0f},       // row 3: still cut
      {2, false, both},      // row 4: a control cell ends it
      {2, true, 0.0f},       // row 5
      {2, false, replaced},  // row 6: the note ends it and replaces column 0
  };
  for (const Step& s : steps) {
    run(*e, s.blocks);
    EXPECT_EQ(tr.cut, s.cut) << "row " << e->sequencer.position.row;
    EXPECT_EQ(lastTrackMix(*e, 0)[0], s.mix) << "row " << e->sequencer.position.row;
  }
}

TEST_F(Sequencer, TableSelectionIsHandledBeforeTheRowsNotes) {
  auto row0 = [](PatternDesc& p, bool select) {
    p.setNote(0, 0, 0, 58);
    if (select) p.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
  };
  PatternDesc selectWithNote = pattern(4);
  row0(selectWithNote, true);

  PatternDesc selectOnSecondNote = pattern(4);
  row0(selectOnSecondNote, false);
  selectOnSecondNote.setControl(0, 0, 1, {CONTROL_SELECT_TABLE, 0});
  selectOnSecondNote.setNote(0, 0, 1, 70);

  PatternDesc deselectWithNote = pattern(4);
  row0(deselectWithNote, true);
  deselectWithNote.setControl(0, 0, 1, {CONTROL_SELECT_TABLE, 255});
  deselectWithNote.setNote(0, 0, 1, 70);

  PatternDesc keepWithNote = pattern(4);
  row0(keepWithNote, true);
  keepWithNote.setControl(0, 0, 1, {CONTROL_SELECT_TABLE, 40});
  keepWithNote.setNote(0, 0, 1, 70);

  struct Case {
    const char* name;
    PatternDesc pattern;
    std::vector<float> mix;  // track 0's left sample in Blocks 0, 1, ...
    int32_t tableAfter;
  };
  // 8 ticks per row, one step per 8 Blocks: a table note sounds from the next Block on.
  const float a = noteFrequency(58), a5 = noteFrequency(70);
  const Case cases[] = {
      {"selected with the note", selectWithNote, {0.0f, a, a}, 0},
      {"selected on a later note", selectOnSecondNote, {a, a, a, a, a, a, a, a, a, a5}, 0},
      {"deselected with the note", deselectWithNote, {0.0f, a, a, a, a, a, a, a, a5, a5}, -1},
      {"value 40 keeps the table", keepWithNote, {0.0f, a, a, a, a, a, a, a, a, a5}, 0},
  };
  for (const Case& c : cases) {
    SongDescription song = pitchSong(8, 1, {c.pattern});
    song.tables = {table(4)};
    auto e = load(song);
    for (size_t b = 0; b < c.mix.size(); ++b) {
      advanceBlock(*e);
      EXPECT_EQ(lastTrackMix(*e, 0)[0], c.mix[b]) << c.name << ", Block " << b;
    }
    EXPECT_EQ(e->tracks[0].arpTable, c.tableAfter) << c.name;
  }
}

TEST_F(Sequencer, StepClockPlaysOnTheBoundariesOfEachStepLength) {
  struct Case {
    const char* name;
    uint8_t ticksPerRow;
    uint8_t stepsPerBeat;
    int blocks;
    std::vector<int> stepBlocks;  // Blocks (from the note's) after which a step was played
  };
  const Case cases[] = {
      {"L = 46", 46, 4, 93, {0, 46, 92}},
      {"L = 2.3125", 37, 64, 24, {0, 2, 4, 6, 9, 11, 13, 16, 18, 20, 23}},
      {"L = 2.875", 46, 64, 29, {0, 2, 5, 8, 11, 14, 17, 20, 23, 25, 28}},
      {"L = 1", 4, 16, 5, {0, 1, 2, 3, 4}},
      {"L = 0.5", 2, 16, 5, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    PatternDesc p = pattern(200);
    p.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
    p.setNote(0, 0, 0, 58);
    SongDescription song = pitchSong(c.ticksPerRow, 1, {p});
    ArpTableDesc t = table(c.stepsPerBeat, 1, {std::vector<ArpStep>(5)});  // 5 steps of note 0
    song.tables = {t};
    auto e = load(song);
    const Track& tr = e->tracks[0];
    std::vector<int> played;
    for (int b = 0; b < c.blocks; ++b) {
      advanceBlock(*e);
      if (tr.voiceOnset[0]) played.push_back(b);
      // Each Block the counter advances by one step at most.
      EXPECT_EQ(tr.arpStep, static_cast<int32_t>(played.size() % 5)) << c.name << ", Block " << b;
    }
    EXPECT_EQ(played, c.stepBlocks) << c.name;
  }
}

TEST_F(Sequencer, StepClockAtL2875Plays16StepsIn46Blocks) {
  PatternDesc p = pattern(10);
  p.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
  p.setNote(0, 0, 0, 58);
  SongDescription song = pitchSong(46, 1, {p});
  song.tables = {table(64)};
  auto e = load(song);
  for (int period = 0; period < 3; ++period) {
    int steps = 0;
    for (int b = 0; b < 46; ++b) {
      advanceBlock(*e);
      steps += e->tracks[0].voiceOnset[0];
    }
    EXPECT_EQ(steps, 16) << "period " << period;
  }
}

TEST_F(Sequencer, StepShorterThanABlockReplaysTheStoredStep) {
  // L = 0.5: two boundaries per Block; the same step plays twice, so the second start finds the
  // gate on and sets the restart flag.
  PatternDesc p = pattern(20);
  p.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
  p.setNote(0, 0, 0, 58);
  SongDescription song = pitchSong(2, 1, {p});
  ArpStep up;
  up.semitone = 12;
  song.tables = {table(16, 1, {{ArpStep{}, up}})};
  auto e = load(song);
  const Track& tr = e->tracks[0];
  for (int b = 0; b < 4; ++b) {
    advanceBlock(*e);
    EXPECT_TRUE(tr.voiceRestart[0]) << b;
    EXPECT_EQ(tr.voiceFreq[0], noteFrequency(b % 2 == 0 ? 58 : 70)) << b;
    EXPECT_EQ(tr.arpStep, (b + 1) % 2) << b;
  }
}

TEST_F(Sequencer, StepsPlayRestsReleasesAndHeldNotes) {
  PatternDesc p = pattern(20);
  p.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
  p.setNote(0, 0, 0, 58);
  SongDescription song = pitchSong(4, 1, {p});
  auto step = [](int8_t held, int8_t semitone, int8_t octave) {
    ArpStep s;
    s.heldIndex = held;
    s.semitone = semitone;
    s.octave = octave;
    return s;
  };
  song.tables = {table(16, 1,
                       {{step(0, 0, 0), step(0, STEP_REST, 0), step(0, STEP_RELEASE, 0),
                         step(0, 0, 0), step(1, 0, 0), step(0, 2, 1), step(0, 0, 0)}})};
  auto e = load(song);
  // The loader rejects held indexes outside the list; a table built in memory may hold them.
  e->song.arpTables[0].steps[0][3].heldIndex = 12;
  e->song.arpTables[0].steps[0][6].heldIndex = -1;
  const Track& tr = e->tracks[0];

  struct Expect {
    const char* what;
    bool gate;
    bool onset;
    int note;
  };
  const Expect expected[] = {
      {"held note 0", true, true, 58},  {"rest", true, false, 58},
      {"release", false, false, 58},    {"index 12", false, false, 58},
      {"empty slot", false, false, 58}, {"octave and semitone", true, true, 72},
      {"index -1", true, false, 72},    {"wrapped to step 0", true, true, 58},
  };
  for (const Expect& x : expected) {
    advanceBlock(*e);
    EXPECT_EQ(tr.voiceGate[0], x.gate) << x.what;
    EXPECT_EQ(tr.voiceOnset[0], x.onset) << x.what;
    EXPECT_EQ(tr.voiceFreq[0], noteFrequency(x.note)) << x.what;
  }
  EXPECT_TRUE(tr.voiceRestart[0]) << "step 0 again while the voice is held";
}

TEST_F(Sequencer, ReleaseStopsStepsButKeepsTheHeldNote) {
  PatternDesc p = pattern(8);
  p.setControl(0, 0, 0, {CONTROL_SELECT_TABLE, 0});
  p.setNote(0, 0, 0, 58);
  p.setNote(0, 0, 1, 97);
  p.setNote(0, 0, 2, 62);
  SongDescription song = pitchSong(4, 1, {p});
  song.tables = {table(16)};
  auto e = load(song);
  const Track& tr = e->tracks[0];

  run(*e, 5);  // row 1, tick 0: released
  EXPECT_FALSE(tr.arpActive);
  EXPECT_FALSE(tr.voiceGate[0]);
  EXPECT_EQ(tr.heldNotes[0], 58);
  EXPECT_EQ(tr.arpStep, 0);
  run(*e, 3);
  EXPECT_FALSE(tr.voiceOnset[0]) << "no step while inactive";
  EXPECT_FALSE(tr.voiceGate[0]);

  run(*e, 1);  // row 2: the next note replaces the held note and restarts step playing
  EXPECT_TRUE(tr.arpActive);
  EXPECT_EQ(tr.heldNotes[0], 62);
  EXPECT_EQ(tr.heldNotes[1], -1);
  EXPECT_EQ(tr.voiceFreq[0], noteFrequency(62));
}

TEST_F(Sequencer, PositionWrapsWithTheRowCountOfThePlayedPattern) {
  // Pattern 2 has no rows: it still takes one row's ticks.
  SongDescription song = pitchSong(2, 1, {pattern(2), pattern(3), pattern(0)}, {0, 2, 1});
  auto e = load(song);
  const int expected[][2] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 0}, {2, 0}, {2, 0},
                             {2, 1}, {2, 1}, {2, 2}, {2, 2}, {0, 0}, {0, 0}, {0, 1}};
  for (int b = 0; b < 15; ++b) {
    EXPECT_EQ(e->sequencer.position.orderPos, expected[b][0]) << "before Block " << b;
    EXPECT_EQ(e->sequencer.position.row, expected[b][1]) << "before Block " << b;
    EXPECT_EQ(e->sequencer.position.tick, b % 2) << "before Block " << b;
    advanceBlock(*e);
  }
}

TEST_F(Sequencer, TicksPerRowChangeTakesEffectOnItsRowAndTheHigherTrackWins) {
  struct Case {
    uint8_t track0;  // 0: no control
    uint8_t track1;
    int rowLength;
  };
  const Case cases[] = {{37, 0, 37}, {37, 5, 5}, {5, 37, 37}, {0, 3, 3}};
  for (const Case& c : cases) {
    PatternDesc p = pattern(4);
    if (c.track0) p.setControl(0, 0, 1, {CONTROL_SET_TICKS, c.track0});
    if (c.track1) p.setControl(1, 0, 1, {CONTROL_SET_TICKS, c.track1});
    SongDescription song = pitchSong(4, 1, {p});
    song.tracks[1].controlKeys = {NO_AUTOMATION_KEY};
    auto e = load(song);
    run(*e, 4 + c.rowLength - 1);
    EXPECT_EQ(e->sequencer.position.row, 1) << c.track0 << "/" << c.track1;
    run(*e, 1);
    EXPECT_EQ(e->sequencer.position.row, 2) << c.track0 << "/" << c.track1;
    EXPECT_EQ(e->sequencer.ticksPerRow, c.rowLength);
    EXPECT_EQ(e->tracks[0].tempo, 1102) << "the tempo is not recomputed";
  }
}

TEST_F(Sequencer, ClockWalksTheSamePositionsAsTheRenderingSequencer) {
  // Ticks-per-row changes on several rows and tracks (the higher track wins), a pattern without
  // rows, and an order list that wraps with the changed value.
  PatternDesc a = pattern(3);
  a.setControl(0, 0, 1, {CONTROL_SET_TICKS, 5});
  a.setControl(1, 0, 1, {CONTROL_SET_TICKS, 2});
  a.setControl(0, 0, 2, {CONTROL_SET_TICKS, 1});
  PatternDesc b = pattern(2);
  b.setControl(1, 0, 1, {CONTROL_SET_TICKS, 4});
  SongDescription song = pitchSong(3, 1, {a, pattern(0), b}, {0, 1, 2, 0});
  song.tracks[1].controlKeys = {NO_AUTOMATION_KEY};
  auto e = load(song);
  SequencerClock clock(e->song, e->tracks);
  bool wrapped = false;
  for (int block = 0; block < 60; ++block) {
    wrapped = clock.step() || wrapped;
    advanceBlock(*e);
    const SequencerPosition& want = e->sequencer.position;
    ASSERT_EQ(clock.position().orderPos, want.orderPos) << "after Block " << block;
    ASSERT_EQ(clock.position().row, want.row) << "after Block " << block;
    ASSERT_EQ(clock.position().tick, want.tick) << "after Block " << block;
    ASSERT_EQ(clock.ticksPerRow(), e->sequencer.ticksPerRow) << "after Block " << block;
  }
  EXPECT_TRUE(wrapped);
}

}  // namespace
}  // namespace corv
