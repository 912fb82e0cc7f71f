// The studio's audio path on the server: the plain-engine BlockSource renders exactly what
// `songtool render --blocks` renders, in the small chunks the stream asks for, with the position
// of each Block; the stream keeps no more than its lead beyond what the page reports played, sends
// contiguous chunks in the wire layout with the renderer's 16-bit values, and refuses a report
// that goes back or past what was sent.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/fp_mode.h"
#include "engine/driver/render_driver.h"
#include "engine/stream_render.h"
#include "tests/fixtures/result_value.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/device_output.h"
#include "tools/studio/live_block_source.h"
#include "tools/studio/pcm_chunk.h"
#include "tools/studio/pcm_stream.h"
#include "tools/studio/studio.h"

namespace corv::studio {
namespace {

std::vector<uint8_t> minimalSong() {
  songtool::Diagnostics diag("minimal.yaml");
  auto song = songtool::compileSongFile(CORV_SOURCE_DIR "/songs/examples/minimal.yaml", diag);
  EXPECT_TRUE(song.ok()) << song.status().toString();
  return song->bytes;
}

struct Collected final : BlockSink {
  std::vector<float> samples;
  std::vector<BlockPosition> positions;
  void block(const float* mix, const BlockPosition& p, const TrackBlock& = {}) override {
    samples.insert(samples.end(), mix, mix + BLOCK_SAMPLES);
    positions.push_back(p);
  }
};

// A stopped live session of the song, as the studio opens one.
std::unique_ptr<LiveSession> sessionOf(const std::vector<uint8_t>& stream) {
  LiveOptions options;
  options.workerCount = 2;
  auto session = LiveSession::open(stream, {}, options);
  if (!session) throw std::runtime_error(session.status().toString());
  return std::move(*session);
}

TEST(StudioLiveSource, PlaysTheRenderFromTheStartInChunksAndSilenceWhileStopped) {
  const std::vector<uint8_t> stream = minimalSong();
  constexpr int BLOCKS = 1200;  // past the end of the order list (1,104 Blocks): it goes round
  const std::vector<float> expected = valueOrFail(renderMixBlocks(stream, BLOCKS, 2));
  auto session = sessionOf(stream);
  LiveBlockSource source(*session);
  ScopedEngineRounding rounding;

  Collected stopped;
  ASSERT_TRUE(source.render(4, stopped).ok());
  EXPECT_TRUE(std::all_of(stopped.samples.begin(), stopped.samples.end(),
                          [](float v) { return v == 0.0f; }));
  EXPECT_FALSE(stopped.positions[0].playing());

  for (int pass = 0; pass < 2; ++pass) {  // playing again starts again from the start
    SCOPED_TRACE(pass);
    ASSERT_TRUE(source.play(PlayRange{{0, 0}, std::nullopt, false, true}).ok());
    Collected played;
    for (int b = 0; b < BLOCKS; b += 4) ASSERT_TRUE(source.render(4, played).ok());
    ASSERT_EQ(played.samples.size(), expected.size());
    EXPECT_EQ(std::memcmp(played.samples.data(), expected.data(), expected.size() * sizeof(float)),
              0);
    EXPECT_EQ(played.positions[0].orderPos, 0);
    EXPECT_EQ(played.positions[0].row, 0);
    EXPECT_EQ(played.positions[23].row, 1);         // 23 Blocks a row
    EXPECT_EQ(played.positions[1104].orderPos, 0);  // round again
    for (int b = 0; b < BLOCKS; ++b)
      ASSERT_EQ(played.positions[b].songFrame, int64_t{b} * BLOCK_FRAMES);
    EXPECT_EQ(played.positions[16 * 23].orderPos, 1);
    source.stop();
    Collected after;
    ASSERT_TRUE(source.render(1, after).ok());
    EXPECT_FALSE(after.positions[0].playing());
  }
}

// The sound device's side: what the AudioStream reads of the ring, Block by Block as it is
// rendered, is the render's 16-bit values; the render thread never overwrites a frame the stream
// has not taken.
TEST(StudioDeviceOutput, TheStreamReadsTheRenderedValuesInOrder) {
  const std::vector<uint8_t> stream = minimalSong();
  constexpr int BLOCKS = 600;
  const std::vector<float> expected = valueOrFail(renderMixBlocks(stream, BLOCKS, 2));
  auto session = sessionOf(stream);
  LiveBlockSource source(*session);
  ASSERT_TRUE(source.play(PlayRange{{0, 0}, std::nullopt, false, true}).ok());
  DeviceOutput output(source, nullptr);
  output.startRendering();
  int32_t taken = 0;
  while (taken < BLOCKS * BLOCK_FRAMES) {
    const int32_t rendered = output.blocksRendered() * BLOCK_FRAMES;
    if (rendered <= taken) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the render thread's turn
      continue;
    }
    // A slow reader: the ring must keep every frame not yet taken.
    for (int32_t f = taken; f < rendered && f < BLOCKS * BLOCK_FRAMES; ++f) {
      const float* frame = output.frame(f);
      ASSERT_EQ(frame[0], storedSampleValue(expected[2 * size_t(f)])) << "frame " << f;
      ASSERT_EQ(frame[1], storedSampleValue(expected[2 * size_t(f) + 1])) << "frame " << f;
    }
    taken = std::min(rendered, BLOCKS * BLOCK_FRAMES);
    output.played(taken);
  }
}

// Blocks whose samples are the edge cases of the 16-bit conversion, at position = Block number.
class EdgeSource final : public BlockSource {
 public:
  Status render(int count, BlockSink& sink) override {
    static const float values[] = {0.0f,
                                   1.0f,
                                   -1.0f,
                                   0.99999994f,
                                   -0.5f,
                                   2.0f,
                                   -2.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   1.0f / 32767.0f};
    for (int i = 0; i < count; ++i, ++blocks_) {
      float mix[BLOCK_SAMPLES];
      for (int s = 0; s < BLOCK_SAMPLES; ++s) mix[s] = values[(blocks_ + s) % 10];
      sink.block(mix, BlockPosition{static_cast<int32_t>(blocks_), 7, int64_t{blocks_} * 150});
    }
    return Status();
  }
  Status play(const PlayRange&) override { return Status(); }
  void stop() override {}
  static float value(int64_t block, int s) {
    static const float values[] = {0.0f,
                                   1.0f,
                                   -1.0f,
                                   0.99999994f,
                                   -0.5f,
                                   2.0f,
                                   -2.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   1.0f / 32767.0f};
    return values[(block + s) % 10];
  }

 private:
  int64_t blocks_ = 0;
};

template <class T>
T read(const std::vector<uint8_t>& m, size_t at) {
  T v;
  std::memcpy(&v, m.data() + at, sizeof v);
  return v;
}

TEST(StudioPcmStream, KeepsItsLeadAndSendsContiguousChunksOfTheStoredValues) {
  EdgeSource source;
  const PcmStreamOptions options{4, 2700};
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<int64_t> inFlightAtStart;
  PcmStream* streamPtr = nullptr;
  PcmStream::Callbacks callbacks;
  callbacks.send = [&](const std::vector<uint8_t>& chunk) {
    const std::lock_guard<std::mutex> lock(mutex);
    // Frames in flight before this chunk: the stream renders only below its lead.
    inFlightAtStart.push_back(static_cast<int64_t>(read<double>(chunk, 8)) -
                              streamPtr->playedFrames());
    chunks.push_back(chunk);
    arrived.notify_all();
    return true;
  };
  PcmStream stream(source, callbacks, options);
  streamPtr = &stream;
  stream.start();
  // The page "plays" each chunk once it has arrived, reporting the start of the one after.
  constexpr size_t CHUNKS = 60;
  for (size_t n = 1; n <= CHUNKS; ++n) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return chunks.size() >= n; });
    const int64_t start = static_cast<int64_t>(read<double>(chunks[n - 1], 8));
    lock.unlock();
    ASSERT_TRUE(stream.played(start).ok());
  }
  const std::lock_guard<std::mutex> lock(mutex);
  int64_t next = 0;
  for (size_t c = 0; c < CHUNKS; ++c) {
    const std::vector<uint8_t>& m = chunks[c];
    ASSERT_EQ(read<uint32_t>(m, 0), PCM_CHUNK_MAGIC);
    ASSERT_EQ(read<uint32_t>(m, 4), 600u);
    ASSERT_EQ(read<double>(m, 8), double(next));
    ASSERT_EQ(read<uint32_t>(m, 16), 4u);
    ASSERT_EQ(m.size(), size_t(PCM_CHUNK_HEADER_BYTES + 4 * PCM_CHUNK_BLOCK_BYTES + 600 * 4));
    EXPECT_LT(inFlightAtStart[c], options.leadFrames);
    for (int b = 0; b < 4; ++b) {
      const int64_t block = next / 150 + b;
      const size_t at = PCM_CHUNK_HEADER_BYTES + b * PCM_CHUNK_BLOCK_BYTES;
      EXPECT_EQ(read<int32_t>(m, at), block);
      EXPECT_EQ(read<int32_t>(m, at + 4), 7);
      EXPECT_EQ(read<double>(m, at + 8), double(block * 150));
      for (int s = 0; s < BLOCK_SAMPLES; ++s) {
        const int16_t v = read<int16_t>(m, PCM_CHUNK_HEADER_BYTES + 4 * PCM_CHUNK_BLOCK_BYTES +
                                               2 * (size_t(b) * BLOCK_SAMPLES + s));
        ASSERT_EQ(v, static_cast<int16_t>(storedSampleValue(EdgeSource::value(block, s))));
      }
    }
    next += 600;
  }
  // Without reports the lead is never exceeded, however long it waits.
  EXPECT_LE(stream.sentFrames() - stream.playedFrames(), options.leadFrames + 600);
}

TEST(StudioPcmStream, RefusesAPlayedReportThatGoesBackOrPastWhatWasSent) {
  EdgeSource source;
  std::mutex mutex;
  std::condition_variable arrived;
  int sent = 0;
  PcmStream::Callbacks callbacks;
  callbacks.send = [&](const std::vector<uint8_t>&) {
    const std::lock_guard<std::mutex> lock(mutex);
    ++sent;
    arrived.notify_all();
    return true;
  };
  PcmStream stream(source, callbacks, PcmStreamOptions{4, 600});
  stream.start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return sent >= 1; });
  }
  ASSERT_TRUE(stream.played(300).ok());
  const Status back = stream.played(299);
  EXPECT_FALSE(back.ok());
  EXPECT_NE(back.message().find("before the 300 already reported"), std::string::npos);
  const int64_t sentFrames = stream.sentFrames();
  const Status past = stream.played(sentFrames + 1);
  EXPECT_FALSE(past.ok());
  EXPECT_NE(past.message().find("beyond the"), std::string::npos);
  EXPECT_EQ(stream.playedFrames(), 300);
}

}  // namespace
}  // namespace corv::studio
