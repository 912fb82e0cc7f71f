// The shared signals, the 16-bit conversion of the RenderStore, the WAV output and the programs'
// load step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "engine/base/fatal.h"
#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/driver/program_load.h"
#include "engine/driver/render_driver.h"
#include "engine/song/embedded_song.h"
#include "engine/song/stream_codec.h"
#include "io/wav_writer.h"
#include "tests/fixtures/result_value.h"

namespace corv {
namespace {

namespace fs = std::filesystem;

// The loop reads up to index 299, past the end of a first Block, so each view must keep its value
// into the following Block as well. OnsetSignal is 1 only at index 0, and RestartSignal is 0 only
// there.
TEST(SignalBuffers, ViewsReadTheirValuesAcrossTwoBlocks) {
  initSignalBuffers();
  EXPECT_EQ(OnsetSignal()[0], 1.0f);
  EXPECT_EQ(RestartSignal()[0], 0.0f);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(ZeroSignal()[i], 0.0f) << i;
    EXPECT_EQ(OneSignal()[i], 1.0f) << i;
    if (i > 0) {
      EXPECT_EQ(OnsetSignal()[i], 0.0f) << i;
      EXPECT_EQ(RestartSignal()[i], 1.0f) << i;
    }
  }
}

TEST(StoredSample, TruncatesClampsAndMapsNaNToZero) {
  // The expected values rely on the engine's rounding mode, so it is set before any conversion.
  setEngineRounding();
  struct Case {
    float x;
    float stored;
  };
  // The value is scaled by 32767, truncated toward zero, and clamped to ±32767, so -32768 never
  // appears. For example, 0.5 gives 16383.5, stored as 16383, and 1.5/32767 gives 1.5, stored as
  // 1. Infinities clamp and NaN becomes 0.
  const Case cases[] = {
      {1.0f, 32767.0f},
      {-1.0f, -32767.0f},
      {2.0f, 32767.0f},
      {-2.0f, -32767.0f},
      {0.5f, 16383.0f},
      {-0.5f, -16383.0f},  // product 16,383.5 truncates
      {0.5f / 32767.0f, 0.0f},
      {1.5f / 32767.0f, 1.0f},
      {2.5f / 32767.0f, 2.0f},
      {-1.5f / 32767.0f, -1.0f},
      {1e30f, 32767.0f},
      {-std::numeric_limits<float>::infinity(), -32767.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(storedSampleValue(c.x), c.stored) << c.x;
}

TEST(Wav, HeaderMatchesTheFormatTable) {
  // 31752000 data bytes are 7938000 stereo 16-bit frames. The RIFF size field is that plus 36,
  // which is 0x01E47F64. The sample rate is 0xAC44 (44100) and the byte rate is 0x02B110 (44100 ×
  // 4).
  const std::vector<uint8_t> h = wavHeader(31752000);
  const uint8_t expected[44] = {'R', 'I', 'F',  'F',  0x64, 0x7F, 0xE4, 0x01, 'W',  'A',  'V',
                                'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                                2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,    4,
                                0,   16,  0,    'd',  'a',  't',  'a',  0x40, 0x7F, 0xE4, 0x01};
  ASSERT_EQ(h.size(), 44u);
  for (int i = 0; i < 44; ++i) EXPECT_EQ(h[i], expected[i]) << "byte " << i;
}

TEST(Wav, SamplesAreLittleEndianAfterTheHeader) {
  const fs::path dir = fs::temp_directory_path() / ("corv_wav_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Three stereo frames. -32767 is written as 0x8001, little-endian 01 80, and -1 as FF FF.
  const float store[6] = {-32767.0f, 32767.0f, 0.0f, -1.0f, 1.0f, 0.0f};
  const fs::path path = dir / "out.wav";
  const Status written = writeWav(path.string(), convertToPcm(store, 3));
  ASSERT_TRUE(written.ok()) << written.toString();
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 44u + 12u);
  const uint8_t samples[12] = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[44 + i], samples[i]) << "sample byte " << i;
  // Only the target may be left in the directory, so any intermediate file writeWav uses must
  // already be gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1)
      << "no temporary file may remain";
  fs::remove_all(dir);
}

TEST(Wav, UncreatableFileFailsAndLeavesNothing) {
  // The directory is never created, so opening the target fails. The failure must carry the
  // system's error text and must not create the directory.
  const fs::path dir = fs::temp_directory_path() / ("corv_gone_" + std::to_string(::getpid()));
  const std::vector<int16_t> pcm(8, 1);
  const Status written = writeWav((dir / "Corvalune.wav").string(), pcm);
  EXPECT_EQ(written.code(), StatusCode::Io);
  EXPECT_THAT(written.toString(), ::testing::HasSubstr("No such file or directory"));
  EXPECT_FALSE(fs::exists(dir));
}

// A write that runs out of room (here the file size limit) is a failure: no file is left behind,
// neither the target nor the temporary one.
TEST(WavDeathTest, ShortWriteFailsAndLeavesNoPartialFile) {
  const fs::path dir = fs::temp_directory_path() / ("corv_full_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "Corvalune.wav";
  // This runs in the death test's child process. SIGXFSZ is ignored so that passing the 4096-byte
  // limit makes the write come up short instead of killing the process. std::_Exit reports the
  // result without running destructors or test teardown.
  auto writeUnderFileSizeLimit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<int16_t> pcm(100000, 7);
    const bool ok = writeWav(path.string(), pcm).ok();
    const bool leftovers = fs::directory_iterator(dir) != fs::directory_iterator{};
    std::_Exit(!ok && !leftovers ? 0 : 1);
  };
  EXPECT_EXIT(writeUnderFileSizeLimit(), ::testing::ExitedWithCode(0), "");
  fs::remove_all(dir);
}

// The renderer's and the player's load step: every way their song can fail to load ends the
// program with its one line and its status, never with an uncaught exception. A format byte
// other than 2 is the programs' data fault: status -1 and nothing printed.
TEST(ProgramLoadDeathTest, EveryLoadFailureEndsTheProgramWithItsLineAndStatus) {
  // Each load that fails ends the process, so every case runs in a child process. The threadsafe
  // style starts that child by re-executing the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::span<const uint8_t> carried = embeddedSong();
  LoadOptions oneWorker;
  oneWorker.workerCount = 1;
  LoadOptions noWavetables = oneWorker;
  noWavetables.budget.wavetableBuilds = 0;
  // Dropping the last byte makes decoding stop inside the stream.
  const std::vector<uint8_t> cut(carried.begin(), carried.end() - 1);
  SongDescription song = valueOrFail(decodeSong(carried));
  song.tracks[0].instrument.format = 3;
  const std::vector<uint8_t> badFormat = encodeSong(song);

  // With no PadWavetable builds allowed, the first such module goes over the budget, and the
  // message names its track and module.
  EXPECT_EXIT(loadProgramSong("renderer", carried, noWavetables),
              ::testing::ExitedWithCode(EXIT_FAILURE),
              "^renderer: the carried song cannot be loaded: the stream is too large to load: "
              "loading needs more than 0 PadWavetable builds: track [0-9]+, module [0-9]+ "
              "\\(PadWavetable\\) brings them to 1\n$");
  EXPECT_EXIT(loadProgramSong("player", cut, oneWorker), ::testing::ExitedWithCode(EXIT_FAILURE),
              "^player: the carried song cannot be loaded: stream ends inside .* at byte offset "
              "[0-9]+\n$");
  EXPECT_EXIT(loadProgramSong("renderer", badFormat, oneWorker),
              ::testing::ExitedWithCode(EXIT_BAD_FORMAT & 0xFF), "^$");
}

}  // namespace
}  // namespace corv
