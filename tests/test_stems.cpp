// Stem files: the float and 16-bit WAV layouts read back, nothing left behind by an unfinished or
// failed write, and the file names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/analysis/stems.h"
#include "tools/analysis/wav_stream.h"

namespace corv::analysis {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes through a stream-buffer iterator, so no newline translation or
// whitespace skipping takes place.
std::vector<uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Reads a little-endian 32-bit field. The top byte is widened to uint32_t before it is shifted by
// 24, because a byte promoted to int and shifted that far can overflow into the sign bit.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Reads a little-endian 16-bit field from two bytes.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Removes whatever an earlier run left and returns the path without creating it. Tests that need
// the directory create it themselves; the stem test leaves that to the writer.
fs::path freshDir(const char* name) {
  fs::path dir = fs::path(::testing::TempDir()) / name;
  fs::remove_all(dir);
  return dir;
}

// append counts frames of two floats: 2 frames from a and 1 from b make 3 frames, 6 floats and 24
// data bytes after a 58-byte header.
TEST(WavStream, FloatFileHasTheExtendedHeaderAndTheSamplesAsWritten) {
  const fs::path dir = freshDir("wav_stream_float");
  fs::create_directories(dir);
  // 1.5 and -2.0 lie outside -1..1 and must come back unclamped.
  const std::vector<float> a = {0.5f, -0.25f, 1.5f, -2.0f};  // beyond full scale stays as it is
  const std::vector<float> b = {1e-30f, 0.0f};
  {
    // The inner scope closes the stream after commit, before the file is read back.
    WavStream w((dir / "x.wav").string(), WavSampleFormat::Float32);
    w.append(a.data(), 2);
    w.append(b.data(), 1);
    w.commit();
  }
  const std::vector<uint8_t> f = readAll(dir / "x.wav");
  // 58 = 12 (RIFF) + 26 (an 18-byte fmt body plus its 8-byte chunk header) + 12 (fact) + 8 (data
  // header).
  ASSERT_EQ(f.size(), 58u + 24u);
  EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
  // The RIFF size field counts every byte after itself and the "RIFF" tag, so it is the file size
  // minus 8.
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(le32(f, 16), 18u);      // format record with its extension size
  EXPECT_EQ(le16(f, 20), 3);        // IEEE float
  // 352800 is 8 bytes per frame times 44100 frames per second.
  EXPECT_EQ(le32(f, 28), 352800u);  // bytes per second
  EXPECT_EQ(le16(f, 32), 8);        // bytes per frame
  EXPECT_EQ(le16(f, 34), 32);
  EXPECT_EQ(std::memcmp(f.data() + 38, "fact", 4), 0);
  EXPECT_EQ(le32(f, 46), 3u);  // frames
  EXPECT_EQ(std::memcmp(f.data() + 50, "data", 4), 0);
  EXPECT_EQ(le32(f, 54), 24u);
  // The bytes are compared with memcmp, not as floats, so each value, the denormal-range 1e-30
  // included, has to come back bit for bit.
  std::vector<float> back(6);
  std::memcpy(back.data(), f.data() + 58, 24);
  EXPECT_EQ(std::memcmp(back.data(), a.data(), 16), 0);
  EXPECT_EQ(std::memcmp(back.data() + 4, b.data(), 8), 0);
}

// Two stereo 16-bit frames make 8 data bytes after the 44-byte header, with format tag 1 for PCM.
TEST(WavStream, PcmFileHasTheCanonicalHeader) {
  const fs::path dir = freshDir("wav_stream_pcm");
  fs::create_directories(dir);
  const std::vector<int16_t> s = {-32767, 32767, 1, -1};
  WavStream w((dir / "y.wav").string(), WavSampleFormat::Pcm16);
  w.append(s.data(), 2);
  w.commit();
  const std::vector<uint8_t> f = readAll(dir / "y.wav");
  // No fact chunk here, so the data starts at 44.
  ASSERT_EQ(f.size(), 44u + 8u);
  EXPECT_EQ(le16(f, 20), 1);
  EXPECT_EQ(le32(f, 40), 8u);
  // -32767 is 0x8001, stored low byte first as 0x01 then 0x80.
  EXPECT_EQ(f[44], 0x01);
  EXPECT_EQ(f[45], 0x80);
}

// Appending without a commit and then destroying the stream must leave no file, temporary or
// final.
TEST(WavStream, LeavesNothingUnlessCommitted) {
  const fs::path dir = freshDir("wav_stream_abandoned");
  fs::create_directories(dir);
  {
    WavStream w((dir / "z.wav").string(), WavSampleFormat::Float32);
    const float x[2] = {0.1f, 0.2f};
    w.append(x, 1);
  }
  // is_empty also catches a leftover temporary file under any name.
  EXPECT_TRUE(fs::is_empty(dir));
}

// The parent "sub" does not exist, so the constructor throws, and the error text has to contain
// the full path.
TEST(WavStream, UncreatableFileIsAnErrorNamingIt) {
  const fs::path missing = freshDir("wav_stream_missing") / "sub" / "a.wav";
  try {
    WavStream w(missing.string(), WavSampleFormat::Pcm16);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
}

// The track number is written with two digits. Letters, digits, '-' and '_' are kept and every
// other character becomes '_', so "../../etc" turns its six dots and slashes into six underscores
// and can never climb out of the directory. An empty name still gives a file.
TEST(Stems, FileNamesKeepTrackOrderAndSafeCharacters) {
  struct Case {
    int track;
    const char* name;
    const char* file;
  };
  const Case cases[] = {{0, "kick", "00-kick.wav"},
                        {12, "lead synth", "12-lead_synth.wav"},
                        {3, "../../etc", "03-______etc.wav"},
                        {7, "", "07-.wav"},
                        {31, "pad-2_b", "31-pad-2_b.wav"}};
  for (const Case& c : cases) EXPECT_EQ(stemFileName(c.track, c.name), c.file);
}

TEST(Stems, WritesOneFilePerTrackAndTheOutputInAnyNewDirectory) {
  const fs::path dir = freshDir("stems") / "deeper";
  // Each listed pair is a track number and a name; the file number comes from the track, so track
  // 2 gives "02-", not the list position.
  StemWriter w(dir.string(), {{0, "bass"}, {2, "pad"}});
  const float bass[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float pad[4] = {-0.1f, -0.2f, -0.3f, -0.4f};
  const float* mixes[2] = {bass, pad};
  const int16_t out[4] = {1, 2, 3, 4};
  w.addBlock(mixes, out, 2);
  w.commit();
  // Two frames of float stereo per stem give 16 data bytes after the 58-byte float header, and two
  // frames of 16-bit stereo output give 8 bytes after the 44-byte header.
  EXPECT_EQ(readAll(dir / "00-bass.wav").size(), 58u + 16u);
  EXPECT_EQ(readAll(dir / "02-pad.wav").size(), 58u + 16u);
  EXPECT_EQ(readAll(dir / "output.wav").size(), 44u + 8u);
}

}  // namespace
}  // namespace corv::analysis
