// Automation lanes: hold and ramp segments, points of the other curves, the value after the last
// point, repeated patterns, and the application of lane values to keyed parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/block_pipeline.h"
#include "engine/sequencer/automation.h"
#include "engine/sequencer/sequencer.h"
#include "fixtures/sequencer_songs.h"

namespace corv {
namespace {

using namespace fixture;

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    setEngineRounding();
    initSignalBuffers();
  }
};

// Track 0 has control columns with the given keys and, after its root, one probe per key in
// `probeKeys` (module 1, 2, ...); track 1 is a silent master.
SongDescription laneSong(std::vector<uint8_t> keys, std::vector<int> probeKeys,
                         std::vector<PatternDesc> patterns, std::vector<uint8_t> order = {0}) {
  InstrumentDesc inst;
  inst.modules.push_back(output(0, 0));
  for (int key : probeKeys) inst.modules.push_back(probe(key));
  SongDescription song;
  song.ticksPerRow = 2;
  song.masterTrack = 1;
  song.orderList = std::move(order);
  song.tracks = {track(1, inst, 255, std::move(keys)), track(1, passThroughMaster())};
  song.patterns = std::move(patterns);
  return song;
}

float probeValue(const Engine& e, int module) {
  return e.instruments[0].modules[module]->params[0].value;
}

TEST_F(Automation, LaneValuesAlongTheSegments) {
  PatternDesc p = pattern(32);
  p.setControl(0, 0, 16, {2, 255});  // ramp from 0 at row 0
  p.setControl(0, 1, 0, {1, 50});    // hold
  p.setControl(0, 1, 4, {1, 200});
  p.setControl(0, 2, 2, {2, 100});
  p.setControl(0, 2, 6, {3, 80});  // a type-3 point: its segment yields 0
  p.setControl(0, 3, 5, {7, 9});   // not a point
  p.setControl(0, 3, 6, {10, 9});
  auto e = load(laneSong({1, 2, 3, 4}, {}, {p}));

  struct Case {
    int column;
    float position;
    double value;
  };
  const Case cases[] = {
      {0, 0.0f, 0.0},    {0, 4.0f, 63.75},  {0, 8.0f, 127.5}, {0, 15.5f, 247.03125},
      {0, 16.0f, 255.0}, {0, 31.5f, 255.0},  // after the last point
      {1, 0.0f, 50.0},   {1, 3.99f, 50.0},  {1, 4.0f, 200.0}, {1, 31.0f, 200.0},
      {2, 1.0f, 50.0},   {2, 2.0f, 0.0},    {2, 5.5f, 0.0},   {2, 6.0f, 80.0},
      {2, 30.0f, 80.0},  {3, 5.0f, 0.0},    {3, 6.0f, 0.0},   {3, 31.0f, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(laneValue(e->sequencer.lanes, 0, c.position, 0, c.column), c.value)
        << "column " << c.column << " at " << c.position;
  }
}

TEST_F(Automation, RepeatedPatternGetsItsOwnStretchOfTheLane) {
  PatternDesc p = pattern(4);
  p.setControl(0, 0, 3, {2, 100});
  auto e = load(laneSong({1}, {}, {pattern(2), p}, {1, 0, 1}));
  EXPECT_EQ(e->sequencer.lanes.orderStartRow[0], 0);
  EXPECT_EQ(e->sequencer.lanes.orderStartRow[1], 4);
  EXPECT_EQ(e->sequencer.lanes.orderStartRow[2], 6);

  struct Case {
    int orderPos;
    float position;
    double value;
  };
  const Case cases[] = {
      {0, 1.5f, 50.0},   // rising to the first copy of the point
      {1, 0.0f, 100.0},  // then towards the second copy, from 100 to 100
      {1, 1.5f, 100.0}, {2, 1.5f, 100.0}, {2, 3.0f, 100.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(laneValue(e->sequencer.lanes, c.orderPos, c.position, 0, 0), c.value)
        << c.orderPos << "/" << c.position;
  }
}

TEST_F(Automation, LanesDriveKeyedParametersEveryBlock) {
  PatternDesc p = pattern(32);
  p.setControl(0, 0, 16, {2, 255});
  p.setControl(0, 1, 16, {2, 255});
  // Columns 1 and 2 share key 6: the later column, a lane without points, wins.
  p.setControl(0, 3, 16, {2, 255});
  SongDescription song = laneSong({5, 6, 6, 8}, {5, 6, 8, 9}, {p});
  song.tracks[0].instrument.modules[4].params[0].raw = 33;
  auto e = load(song);

  const float half = std::nextafter(0.5f, 0.0f);   // 127.5 x 1/255, stored toward zero
  for (int b = 0; b <= 16; ++b) advanceBlock(*e);  // Block 16 plays position 8.0
  EXPECT_EQ(probeValue(*e, 1), half);
  EXPECT_EQ(probeValue(*e, 2), 0.0f);
  EXPECT_EQ(probeValue(*e, 3), 0.0f) << "key 8 is the voice velocity at rendering";
  EXPECT_EQ(probeValue(*e, 4), 33.0f) << "no lane carries key 9";

  // Before rendering, the key-8 lane had set its value like any other lane.
  applyLanes(e->sequencerView(), 0, 0, 8.0f);
  EXPECT_EQ(probeValue(*e, 3), half);

  advanceBlock(*e);  // position 8.5, not a row's first tick: the ramp moves on
  EXPECT_EQ(laneValue(e->sequencer.lanes, 0, 8.5f, 0, 0), 135.46875);
  EXPECT_GT(probeValue(*e, 1), half);
}

TEST_F(Automation, LaneWithoutPointsHoldsTheLowEndOfTheRange) {
  InstrumentDesc inst;
  inst.modules.push_back(output(0, 0));
  ModuleDesc ranged = probe(3);
  ranged.params[0].low = 7;
  ranged.params[0].high = 900;
  ranged.params[0].raw = 40;  // the loaded value, replaced by the lane's
  inst.modules.push_back(ranged);
  SongDescription song = laneSong({3}, {}, {pattern(4)});
  song.tracks[0].instrument = inst;
  auto e = load(song);
  EXPECT_EQ(probeValue(*e, 1), 40.0f);
  advanceBlock(*e);
  EXPECT_EQ(probeValue(*e, 1), 7.0f);
}

}  // namespace
}  // namespace corv
