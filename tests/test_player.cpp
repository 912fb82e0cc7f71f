// The player's stream, driven one top-up at a time on a test device whose play cursor the test
// moves by hand; the device layer (looping ring, SDL device) on its own.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/fp_mode.h"
#include "player/audio_stream.h"
#include "player/fake_sound_device.h"
#include "player/looping_ring.h"
#include "player/sound_device.h"

namespace corv {
namespace {

constexpr int RING = DEVICE_BUFFER_BYTES;
constexpr int32_t SILENCE = -1;

// A render store whose every frame names its own index, so the heard stream can be decoded back
// into frame numbers: left = low 14 bits + 1, right = the rest + 1 (never 0, unlike silence).
class FakeRender : public RenderSource {
 public:
  explicit FakeRender(int32_t frames) : store_(2 * static_cast<size_t>(frames)) {
    for (int32_t f = 0; f < frames; ++f) {
      store_[2 * f] = static_cast<float>((f & 0x3FFF) + 1);
      store_[2 * f + 1] = static_cast<float>(-((f >> 14) + 1));
    }
  }
  int32_t blocksRendered() const override { return blocks.load(std::memory_order_acquire); }
  const float* renderStore() const override { return store_.data(); }
  std::atomic<int32_t> blocks{0};

 private:
  std::vector<float> store_;
};

int16_t sampleAt(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Frame numbers of heard bytes; SILENCE for an all-zero frame.
std::vector<int32_t> decode(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> frames;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const int left = sampleAt(&bytes[i]);
    const int right = sampleAt(&bytes[i + 2]);
    if (left == 0 && right == 0) {
      frames.push_back(SILENCE);
    } else {
      frames.push_back((left - 1) | ((-right - 1) << 14));
    }
  }
  return frames;
}

// The song frames heard, in order, with the silence between them dropped.
std::vector<int32_t> songFramesHeard(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> frames;
  for (int32_t f : decode(bytes))
    if (f != SILENCE) frames.push_back(f);
  return frames;
}

// Each heard song frame follows its predecessor: nothing lost, repeated or reordered.
void expectConsecutiveFromZero(const std::vector<int32_t>& frames, int32_t count) {
  ASSERT_EQ(static_cast<int32_t>(frames.size()), count);
  for (int32_t i = 0; i < count; ++i) ASSERT_EQ(frames[i], i) << "at heard song frame " << i;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { setEngineRounding(); }

  void open(int32_t songFrames) {
    render_ = std::make_unique<FakeRender>(songFrames);
    stream_ = std::make_unique<AudioStream>(*render_, songFrames);
    const Status opened = stream_->openDevice([this]() -> Result<std::unique_ptr<SoundDevice>> {
      auto d = std::make_unique<FakeSoundDevice>();
      device_ = d.get();
      return std::unique_ptr<SoundDevice>(std::move(d));
    });
    ASSERT_TRUE(opened.ok()) << opened.toString();
    ring_ = device_->buffer();
    stream_->beginStreaming();
  }

  // The device plays `bytes` bytes, then the stream thread makes one pass.
  void play(uint32_t bytes) {
    ring_->advance(bytes);
    stream_->topUp();
  }

  std::unique_ptr<FakeRender> render_;
  std::unique_ptr<AudioStream> stream_;
  FakeSoundDevice* device_ = nullptr;
  FakeSoundBuffer* ring_ = nullptr;
};

TEST_F(StreamTest, OpensALoopingSilentRingOfTheStreamFormat) {
  open(200 * BLOCK_FRAMES);
  const WaveFormat& f = device_->lastFormat;
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.avgBytesPerSec, 176400u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.extraBytes, 0);
  EXPECT_EQ(device_->lastDescription.size, 20u);
  EXPECT_EQ(device_->lastDescription.flags, 0x18000u);
  EXPECT_EQ(device_->lastDescription.bufferBytes, 44100u);
  EXPECT_EQ(device_->cooperativeLevel, COOPERATIVE_PRIORITY);
  EXPECT_TRUE(ring_->playing());
  EXPECT_EQ(stream_->writePosition(), 0);
  EXPECT_EQ(stream_->playCursor(), 0u);

  // One whole loop of the ring is heard as silence.
  ring_->advance(RING);
  EXPECT_EQ(decode(ring_->heard()), std::vector<int32_t>(RING / 4, SILENCE));
}

TEST_F(StreamTest, TopsUpOnlyWhatThePlayCursorHasPassed) {
  open(2000 * BLOCK_FRAMES);
  render_->blocks = 2000;
  stream_->startPlayback();
  const size_t zeroingLock = ring_->lockCalls().size();  // the ring was zeroed at start

  // Right after play starts the cursor equals the write position: nothing is free.
  stream_->topUp();
  EXPECT_EQ(ring_->lockCalls().size(), zeroingLock);

  // Below 128 free bytes nothing is written; at 128 a 32-frame top-up is.
  play(124);
  EXPECT_EQ(ring_->lockCalls().size(), zeroingLock);
  EXPECT_EQ(stream_->playPosition(), 0);
  play(4);
  ASSERT_EQ(ring_->lockCalls().size(), zeroingLock + 1);
  EXPECT_EQ(ring_->lockCalls().back().offset, 0u);
  EXPECT_EQ(ring_->lockCalls().back().size1, 128u);
  EXPECT_EQ(stream_->playPosition(), 32);
  EXPECT_EQ(stream_->writePosition(), 128);
}

TEST_F(StreamTest, TopUpAcrossTheEndOfTheRingIsWrittenInTwoRegions) {
  open(2000 * BLOCK_FRAMES);
  render_->blocks = 2000;
  stream_->startPlayback();

  play(40000);  // write position 40,000
  ASSERT_EQ(stream_->writePosition(), 40000);
  const int32_t before = stream_->playPosition();

  play(5100);  // cursor wraps to 1,000: free = (44,100 - 40,000 + 1,000) mod 44,100
  EXPECT_EQ(stream_->playCursor(), 1000u);
  const FakeSoundBuffer::LockCall last = ring_->lockCalls().back();
  EXPECT_EQ(last.offset, 40000u);
  EXPECT_EQ(last.size1, 4100u);  // up to byte 44,100
  EXPECT_EQ(last.size2, 1000u);  // then from byte 0
  EXPECT_EQ(stream_->playPosition() - before, 1275);
  EXPECT_EQ(stream_->writePosition(), 1000);

  // The wrapped batch is heard in order once the cursor has gone round.
  play(RING);
  expectConsecutiveFromZero(songFramesHeard(ring_->heard()), before + 1275);
}

TEST_F(StreamTest, PrerollDeliversNothingUntilMoreThanAThousandBlocks) {
  open(2000 * BLOCK_FRAMES);
  stream_->startPlayback();
  render_->blocks = PREROLL_BLOCKS;
  for (int i = 0; i < 10; ++i) play(8820);
  EXPECT_EQ(stream_->playPosition(), 0);
  EXPECT_EQ(stream_->publishedPosition(), 0.0f);

  render_->blocks = PREROLL_BLOCKS + 1;
  play(8820);
  EXPECT_EQ(stream_->playPosition(), 8820 / 4);
  play(RING);
  const std::vector<int32_t> heard = songFramesHeard(ring_->heard());
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 0);
}

TEST_F(StreamTest, NothingIsDeliveredBeforePlaybackIsEnabled) {
  open(2000 * BLOCK_FRAMES);
  render_->blocks = 2000;
  for (int i = 0; i < 10; ++i) play(8820);
  EXPECT_EQ(stream_->playPosition(), 0);
  stream_->startPlayback();
  play(8820);
  play(RING);
  expectConsecutiveFromZero(songFramesHeard(ring_->heard()), 8820 / 4);
}

TEST_F(StreamTest, PublishedPositionMovesPerPlayedBlock) {
  open(2000 * BLOCK_FRAMES);
  render_->blocks = 2000;
  stream_->startPlayback();
  std::vector<uint8_t> staging(STAGING_BUFFER_BYTES);
  struct Case {
    int count;
    int32_t position;
    float published;
  };
  const Case cases[] = {{149, 149, 0.0f},
                        {1, 150, 150.0f},
                        {149, 299, 150.0f},
                        {2, 301, 300.0f},
                        {1499, 1800, 1800.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(stream_->fillFrames(staging.data(), c.count), c.count);
    EXPECT_EQ(stream_->playPosition(), c.position);
    EXPECT_EQ(stream_->publishedPosition(), c.published) << "at position " << c.position;
  }
}

TEST_F(StreamTest, FillFramesStopsAtTheRenderedFrameAndPadsWithSilence) {
  open(2000 * BLOCK_FRAMES);
  render_->blocks = 1001;
  stream_->startPlayback();
  std::vector<uint8_t> staging(STAGING_BUFFER_BYTES, 0xAB);  // stale bytes must not survive

  const int rendered = 1001 * BLOCK_FRAMES;
  EXPECT_EQ(stream_->fillFrames(staging.data(), rendered - 100), rendered - 100);
  EXPECT_EQ(stream_->fillFrames(staging.data(), 1000), 100);
  const std::vector<int32_t> frames =
      decode(std::vector<uint8_t>(staging.begin(), staging.begin() + 4000));
  EXPECT_EQ(frames[0], rendered - 100);
  EXPECT_EQ(frames[99], rendered - 1);
  for (int i = 100; i < 1000; ++i) ASSERT_EQ(frames[i], SILENCE) << "frame " << i;
  EXPECT_EQ(stream_->playPosition(), rendered);

  EXPECT_EQ(stream_->fillFrames(staging.data(), 10), 0);  // nothing new rendered
  render_->blocks = 1002;
  EXPECT_EQ(stream_->fillFrames(staging.data(), 10), 10);
  EXPECT_EQ(decode(std::vector<uint8_t>(staging.begin(), staging.begin() + 4))[0], rendered);
}

TEST_F(StreamTest, RenderingThatFallsBehindDelaysTheSongWithoutLosingFrames) {
  const int32_t songBlocks = 1300;
  const int32_t songFrames = songBlocks * BLOCK_FRAMES;
  open(songFrames);
  stream_->startPlayback();
  render_->blocks = 1001;
  // The device plays 2,205 frames per top-up while rendering adds only two Blocks (300 frames):
  // once the pre-roll is used up, playback catches up with rendering and has to wait for it.
  int steps = 0;
  while (!stream_->playedOut() && steps < 2000) {
    play(8820);
    render_->blocks = std::min(songBlocks, render_->blocks + 2);
    ++steps;
  }
  ASSERT_TRUE(stream_->playedOut());
  const std::vector<int32_t> heard = decode(ring_->heard());
  expectConsecutiveFromZero(songFramesHeard(ring_->heard()), songFrames);
  // Silence was inserted between song frames, not in place of them.
  int gaps = 0;
  for (size_t i = 1; i < heard.size(); ++i) {
    if (heard[i - 1] != SILENCE && heard[i] == SILENCE && heard[i - 1] != songFrames - 1) ++gaps;
  }
  EXPECT_GT(gaps, 0);
}

// ---- device faults: passes at a test-controlled time, with the fault checks ----

// Devices that count whole laps of the ring, and devices that report only the position within it
// (where the stream reckons laps from the time between passes).
class FaultTest : public StreamTest, public ::testing::WithParamInterface<bool> {
 protected:
  void openPlaying(int32_t songFrames) {
    open(songFrames);
    ring_->reportsLaps = GetParam();
    stream_->startPlayback();
    render_->blocks = songFrames / BLOCK_FRAMES;
    stream_->topUpAt(now_);
  }
  // `ms` later the device has played `bytes` bytes, and the stream makes a pass.
  void pass(int64_t ms, uint32_t bytes) {
    now_ += ms;
    ring_->advance(bytes);
    stream_->topUpAt(now_);
  }
  int64_t now_ = 1000000;
};

TEST_P(FaultTest, ADeviceThatStopsEndsTheStreamAfterTwoSeconds) {
  openPlaying(2000 * BLOCK_FRAMES);
  for (int i = 0; i < 20; ++i) pass(TOP_UP_PAUSE_MS, 8820);  // one second of normal play
  const int32_t position = stream_->playPosition();
  ASSERT_GT(position, 0);
  // The device stops. Just short of the time-out the stream still waits, and tops up nothing.
  int64_t stoppedFor = 0;
  while (stoppedFor + TOP_UP_PAUSE_MS < STALL_TIMEOUT_MS) {
    pass(TOP_UP_PAUSE_MS, 0);
    stoppedFor += TOP_UP_PAUSE_MS;
  }
  EXPECT_FALSE(stream_->stalled()) << "after " << stoppedFor << " ms";
  pass(STALL_TIMEOUT_MS - stoppedFor, 0);
  EXPECT_TRUE(stream_->stalled());
  EXPECT_FALSE(stream_->playedOut());
  EXPECT_EQ(stream_->playPosition(), position);
  stream_->waitUntilPlayedOut();  // returns at once: a stalled stream ends the wait
}

TEST_P(FaultTest, ADeviceThatKeepsPlayingNeverStallsOrOverruns) {
  const int32_t songFrames = 1002 * BLOCK_FRAMES;
  openPlaying(songFrames);
  // Uneven passes (20..130 ms) that never let the device lap the stream.
  for (int i = 0; i < 1000 && !stream_->playedOut(); ++i) {
    const int ms = 20 + (i * 37) % 111;
    pass(ms, static_cast<uint32_t>(ms * SAMPLE_RATE / 1000) * FRAME_BYTES);
  }
  EXPECT_TRUE(stream_->playedOut());
  EXPECT_FALSE(stream_->stalled());
  EXPECT_EQ(stream_->overruns(), 0);
  expectConsecutiveFromZero(songFramesHeard(ring_->heard()), songFrames);
}

// The device runs a ring and a bit past the last write (the stream thread was held up for 300 ms):
// it has already replayed some old audio, but from the next pass on the ring is silence until new
// frames arrive, and the song goes on from the first frame not yet played, skipping none.
TEST_P(FaultTest, ADeviceThatJumpsAheadGetsSilenceNotOldAudio) {
  const int32_t songFrames = 1100 * BLOCK_FRAMES;
  openPlaying(songFrames);
  for (int i = 0; i < 10; ++i) pass(TOP_UP_PAUSE_MS, 8820);
  const int32_t delivered = stream_->playPosition();
  pass(300, RING + 8000);
  EXPECT_EQ(stream_->overruns(), 1);
  const size_t afterLap = ring_->heard().size();
  for (int i = 0; i < 400 && !stream_->playedOut(); ++i) pass(TOP_UP_PAUSE_MS, 8820);
  ASSERT_TRUE(stream_->playedOut());
  EXPECT_EQ(stream_->overruns(), 1);

  // After the lap: silence, then exactly the frames from `delivered` on, in order.
  const std::vector<int32_t> heard = decode(ring_->heard());
  std::vector<int32_t> later;
  for (size_t i = afterLap / FRAME_BYTES; i < heard.size(); ++i)
    if (heard[i] != SILENCE) later.push_back(heard[i]);
  ASSERT_EQ(static_cast<int32_t>(later.size()), songFrames - delivered);
  for (size_t i = 0; i < later.size(); ++i)
    ASSERT_EQ(later[i], delivered + static_cast<int32_t>(i)) << "after the lap, frame " << i;
  EXPECT_EQ(heard[afterLap / FRAME_BYTES], SILENCE);
}

// The device pauses for 220 ms while the stream thread is late (270 ms between passes): it played
// only 50 ms, so nothing in the ring is old and no frame may be wiped, with or without a lap count.
TEST_P(FaultTest, ADevicePausedWhileTheStreamWasLateHasNotLapped) {
  const int32_t songFrames = 1100 * BLOCK_FRAMES;
  openPlaying(songFrames);
  for (int i = 0; i < 10; ++i) pass(TOP_UP_PAUSE_MS, 8820);
  pass(270, 8820);
  for (int i = 0; i < 400 && !stream_->playedOut(); ++i) pass(TOP_UP_PAUSE_MS, 8820);
  ASSERT_TRUE(stream_->playedOut());
  EXPECT_EQ(stream_->overruns(), 0);
  expectConsecutiveFromZero(songFramesHeard(ring_->heard()), songFrames);
}

INSTANTIATE_TEST_SUITE_P(Devices, FaultTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LapCount" : "PositionOnly"; });

class DrainTest : public StreamTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DrainTest, PlaysOutTheRingAndTheDeviceBuffersBeforeReportingPlayedOut) {
  const int32_t songFrames = 1002 * BLOCK_FRAMES;
  const uint32_t latency = GetParam();
  open(songFrames);
  ring_->latency = latency;
  render_->blocks = 1002;
  stream_->startPlayback();

  while (stream_->playPosition() < songFrames) play(8820);
  // The last frame is in the ring but not yet played.
  EXPECT_FALSE(stream_->playedOut());
  EXPECT_EQ(stream_->publishedPosition(), static_cast<float>(songFrames));
  const size_t heardAtLastWrite = ring_->heard().size();

  // Still queued until a whole ring length and the device's buffers have played after the last
  // write (played in steps the size a device takes at once).
  const uint32_t target = RING + latency;
  uint32_t played = 0;
  for (; played + 4096 <= target - 4; played += 4096) play(4096);
  play(target - 4 - played);
  EXPECT_FALSE(stream_->playedOut());
  play(4);
  EXPECT_TRUE(stream_->playedOut());
  EXPECT_EQ(ring_->heard().size() - heardAtLastWrite, static_cast<size_t>(target));

  expectConsecutiveFromZero(songFramesHeard(ring_->heard()), songFrames);
  // The song's last frame is followed by silence only: the loop never replays old audio.
  const std::vector<int32_t> heard = decode(ring_->heard());
  size_t last = heard.size();
  while (last > 0 && heard[last - 1] == SILENCE) --last;
  EXPECT_EQ(heard[last - 1], songFrames - 1);
  play(3 * RING);
  const std::vector<int32_t> after = decode(ring_->heard());
  for (size_t i = last; i < after.size(); ++i) ASSERT_EQ(after[i], SILENCE) << i;
}

INSTANTIATE_TEST_SUITE_P(Latencies, DrainTest, ::testing::Values(0u, 2 * 16384u));

TEST_F(StreamTest, FailedLockLosesThatBatchButKeepsTheRingInStep) {
  open(2000 * BLOCK_FRAMES);
  render_->blocks = 2000;
  stream_->startPlayback();
  play(800);
  ring_->failLock = true;
  play(800);
  EXPECT_EQ(stream_->writePosition(), 1600);
  EXPECT_EQ(stream_->playPosition(), 400);
  ring_->failLock = false;
  play(800);
  play(RING);
  // Frames 200..399 went into the failed batch: that stretch of the ring keeps its silence, and the
  // next batch is still heard at its own place.
  const std::vector<int32_t> heard = decode(ring_->heard());
  const size_t loop = RING / 4;  // the written bytes are heard on the second pass
  EXPECT_EQ(heard[loop], 0);
  EXPECT_EQ(heard[loop + 199], 199);
  for (size_t i = loop + 200; i < loop + 400; ++i) ASSERT_EQ(heard[i], SILENCE) << i;
  EXPECT_EQ(heard[loop + 400], 400);
}

TEST(StreamStartup, MissingDeviceOrRingIsReportedAndStartsNothing) {
  FakeRender render(2000 * BLOCK_FRAMES);
  {
    AudioStream stream(render);
    const Status started = stream.startAudio([]() -> Result<std::unique_ptr<SoundDevice>> {
      return Status::io("no sound device: none here");
    });
    EXPECT_EQ(started.code(), StatusCode::Io);
    EXPECT_EQ(started.toString(), "no sound device: none here");
  }
  {
    AudioStream stream(render);
    const Status started = stream.startAudio([]() -> Result<std::unique_ptr<SoundDevice>> {
      auto d = std::make_unique<FakeSoundDevice>();
      d->failCreate = true;
      return std::unique_ptr<SoundDevice>(std::move(d));
    });
    EXPECT_EQ(started.toString(), "no sound buffer: the test device refuses buffers");
  }
}

// The real stream thread against a device that plays on its own thread: startAudio, playback and
// the blocking wait for the end work together (and stay race-free under ThreadSanitizer). The song
// is a few hundred frames so the run takes a few of the thread's 50 ms pauses.
TEST(StreamThread, PlaysASongThroughAndWakesTheWaiter) {
  setEngineRounding();
  const int32_t songFrames = 700;
  FakeRender render(songFrames);
  render.blocks = PREROLL_BLOCKS + 1;
  AudioStream stream(render, songFrames);
  FakeSoundDevice* device = nullptr;
  const Status started = stream.startAudio([&device]() -> Result<std::unique_ptr<SoundDevice>> {
    auto d = std::make_unique<FakeSoundDevice>();
    device = d.get();
    return std::unique_ptr<SoundDevice>(std::move(d));
  });
  ASSERT_TRUE(started.ok()) << started.toString();
  stream.startPlayback();

  std::atomic<bool> done{false};
  std::thread player([&] {
    // The device plays 2,048 bytes every 2 ms, but never laps the stream's last write: a stream
    // thread that falls a whole ring behind replays old audio by design, which is not tested here.
    FakeSoundBuffer* ring = device->buffer();
    for (int i = 0; i < 5000 && !done.load(); ++i) {
      uint32_t cursor = 0;
      ring->getCurrentPosition(&cursor);
      const uint32_t played = (cursor + RING - stream.writePosition()) % RING;
      if (ring->playing() && played + 2048 < RING) ring->advance(2048);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  stream.waitUntilPlayedOut();
  done = true;
  player.join();

  EXPECT_EQ(stream.playPosition(), songFrames);
  EXPECT_EQ(stream.publishedPosition(), 600.0f);
  expectConsecutiveFromZero(songFramesHeard(device->buffer()->heard()), songFrames);
}

// ---- the looping ring on its own ----

TEST(LoopingRing, LocksOneOrTwoRegionsAndRefusesWhatItCannotHandOut) {
  LoopingRing ring(400, 4);
  void* r1 = nullptr;
  void* r2 = nullptr;
  uint32_t s1 = 0;
  uint32_t s2 = 0;
  struct Case {
    uint32_t offset, bytes;
    bool secondWanted, ok;
    uint32_t size1, size2;
  };
  const Case cases[] = {
      {0, 400, false, true, 400, 0},    {100, 200, true, true, 200, 0},
      {300, 200, true, true, 100, 100}, {300, 200, false, false, 0, 0},  // would wrap
      {400, 4, true, false, 0, 0},      {0, 401, true, false, 0, 0},
      {0, 0, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    s1 = s2 = 0;
    const bool ok = ring.lock(c.offset, c.bytes, &r1, &s1, c.secondWanted ? &r2 : nullptr,
                              c.secondWanted ? &s2 : nullptr, 0);
    EXPECT_EQ(ok, c.ok) << c.offset << "+" << c.bytes;
    if (!ok) continue;
    EXPECT_EQ(s1, c.size1);
    EXPECT_EQ(s2, c.size2);
    EXPECT_TRUE(ring.unlock(r1, s1, r2, s2));
  }
  ASSERT_TRUE(ring.lock(0, 4, &r1, &s1, &r2, &s2, 0));
  EXPECT_FALSE(ring.lock(8, 4, &r1, &s1, &r2, &s2, 0)) << "second lock before unlock";
  EXPECT_TRUE(ring.unlock(r1, s1, r2, s2));
  EXPECT_FALSE(ring.unlock(r1, s1, r2, s2)) << "unlock without lock";
}

TEST(LoopingRing, PlaysFromTheCursorAndWrapsOnlyOncePlaying) {
  LoopingRing ring(16, 4);
  void* r1 = nullptr;
  uint32_t s1 = 0;
  ASSERT_TRUE(ring.lock(0, 16, &r1, &s1, nullptr, nullptr, 0));
  for (uint32_t i = 0; i < 16; ++i) static_cast<uint8_t*>(r1)[i] = static_cast<uint8_t>(i + 1);
  ring.unlock(r1, s1, nullptr, 0);

  uint8_t out[24];
  ring.consume(out, 8);  // not playing yet: silence, cursor stays
  EXPECT_EQ(out[0], 0);
  uint32_t cursor = 99;
  ASSERT_TRUE(ring.getCurrentPosition(&cursor));
  EXPECT_EQ(cursor, 0u);

  EXPECT_FALSE(ring.play(0, 0, 0)) << "only looping playback";
  ASSERT_TRUE(ring.play(0, 0, PLAY_LOOPING));
  ASSERT_TRUE(ring.setCurrentPosition(13));  // rounded down to a frame
  ring.getCurrentPosition(&cursor);
  EXPECT_EQ(cursor, 12u);
  ring.consume(out, 24);
  const uint8_t expected[24] = {13, 14, 15, 16, 1,  2,  3,  4,  5, 6, 7, 8,
                                9,  10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  ring.getCurrentPosition(&cursor);
  EXPECT_EQ(cursor, 4u);
  EXPECT_FALSE(ring.setCurrentPosition(16));
}

// ---- the SDL device, on SDL's dummy and on a driver that does not exist ----

class SdlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    saved_ = old != nullptr ? old : "";
    hadOld_ = old != nullptr;
  }
  void TearDown() override {
    if (hadOld_) {
      setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(SdlDeviceTest, NoSuchDriverIsAMissingDevice) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const auto device = createDefaultSoundDevice();
  ASSERT_FALSE(device.ok());
  EXPECT_EQ(device.status().code(), StatusCode::Io);
  EXPECT_EQ(device.status().message().rfind("no sound device: ", 0), 0u)
      << device.status().toString();
}

TEST_F(SdlDeviceTest, DummyOutputPlaysTheRingAndMovesTheCursorByFrames) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto created = createDefaultSoundDevice();
  ASSERT_TRUE(created.ok()) << created.status().toString();
  std::unique_ptr<SoundDevice> device = std::move(*created);

  WaveFormat bad{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 8, 0};
  BufferDescription description{20, 0x18000, 44100, 0, &bad};
  const auto refused = device->createSoundBuffer(description);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().toString(), "unsupported sound buffer: 8 bits per sample (only 16)");

  const WaveFormat format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  description.format = &format;
  auto made = device->createSoundBuffer(description);
  ASSERT_TRUE(made.ok()) << made.status().toString();
  std::unique_ptr<SoundBuffer> ring = std::move(*made);
  uint32_t cursor = 1;
  ASSERT_TRUE(ring->getCurrentPosition(&cursor));
  EXPECT_EQ(cursor, 0u);
  ASSERT_TRUE(ring->play(0, 0, PLAY_LOOPING));
  // The dummy output consumes in real time; wait (bounded) for the cursor to move.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (cursor == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ring->getCurrentPosition(&cursor);
  }
  EXPECT_NE(cursor, 0u);
  EXPECT_EQ(cursor % 4, 0u);
  EXPECT_LT(cursor, 44100u);
  ring.reset();
  device.reset();
}

}  // namespace
}  // namespace corv
