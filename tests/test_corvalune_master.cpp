// Mastering checks of the carried song as the renderer wrote it: file length, no clamped sample,
// peak headroom, DC offset, a real stereo image and no silence inside the music. The test renders
// nothing; `make test` renders Corvalune.wav first. The path comes from CORV_MASTER_WAV, else the
// repository root next to the build directory. Without the file every test is skipped.
//
// Compiled with -DCORV_MASTER_REPORT_MAIN the same measurements become a small report program
// (scripts/check_master builds it that way), so the script and the test cannot disagree.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSongFrames = 7938000;
constexpr int64_t kDataBytes = kSongFrames * 4;
constexpr int64_t kFileBytes = kDataBytes + 44;
constexpr int kSampleRate = 44100;
constexpr int kClampValue = 32767;
// -1 dBFS as a 16-bit sample value: the true peak can only be higher than the sample peak.
constexpr double kPeakLimit = 32767.0 * 0.8912509381337456;
constexpr double kDcLimit = 0.001;
// The side signal (L - R) must carry at least this share of the mid signal's RMS.
constexpr double kMinSideToMid = 0.05;
// A stretch of this many frames with every sample within kSilentLevel counts as silence.
constexpr int kSilentLevel = 8;
constexpr int64_t kSilentFrames = kSampleRate;
// Silence is allowed only once the final chord has faded, close to the end.
constexpr int64_t kMusicEndsFrame = 175LL * kSampleRate;

struct Stretch {
  int64_t start;
  int64_t end;
};

struct MasterStats {
  std::string error;  // non-empty: the file could not be read as the renderer's WAV
  int64_t fileBytes = 0;
  bool headerOk = false;
  int64_t frames = 0;
  int64_t clamped = 0;
  int peak = 0;
  double dc[2] = {0, 0};
  double rms[2] = {0, 0};
  double sideToMid = 0;
  int64_t differingFrames = 0;
  std::vector<Stretch> silences;
};

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The renderer writes the canonical 44-byte header: RIFF, fmt (PCM, 2 channels, 44,100 Hz,
// 16 bits), data.
bool canonicalHeader(const unsigned char* h, uint32_t dataBytes) {
  return std::memcmp(h, "RIFF", 4) == 0 && le32(h + 4) == 36 + dataBytes && std::memcmp(h + 8, "WAVE", 4) == 0 &&
         std::memcmp(h + 12, "fmt ", 4) == 0 && le32(h + 16) == 16 && le16(h + 20) == 1 && le16(h + 22) == 2 &&
         le32(h + 24) == kSampleRate && le32(h + 28) == kSampleRate * 4 && le16(h + 32) == 4 &&
         le16(h + 34) == 16 && std::memcmp(h + 36, "data", 4) == 0;
}

MasterStats measure(const std::string& path) {
  MasterStats s;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.error = "cannot open " + path;
    return s;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  s.fileBytes = static_cast<int64_t>(bytes.size());
  if (bytes.size() < 44) {
    s.error = path + " is shorter than a WAV header";
    return s;
  }
  uint32_t dataBytes = le32(bytes.data() + 40);
  s.headerOk = canonicalHeader(bytes.data(), dataBytes);
  int64_t available = std::min<int64_t>(dataBytes, s.fileBytes - 44);
  s.frames = available / 4;

  const unsigned char* d = bytes.data() + 44;
  double sum[2] = {0, 0}, sq[2] = {0, 0}, midSq = 0, sideSq = 0;
  int64_t quietRun = 0;
  for (int64_t f = 0; f < s.frames; ++f) {
    int v[2];
    for (int c = 0; c < 2; ++c) {
      v[c] = static_cast<int16_t>(le16(d + f * 4 + c * 2));
      if (v[c] >= kClampValue || v[c] <= -kClampValue) ++s.clamped;
      s.peak = std::max(s.peak, std::abs(v[c]));
      sum[c] += v[c];
      sq[c] += double(v[c]) * v[c];
    }
    double mid = 0.5 * (v[0] + v[1]), side = 0.5 * (v[0] - v[1]);
    midSq += mid * mid;
    sideSq += side * side;
    if (v[0] != v[1]) ++s.differingFrames;
    bool quiet = std::abs(v[0]) <= kSilentLevel && std::abs(v[1]) <= kSilentLevel;
    quietRun = quiet ? quietRun + 1 : 0;
    if (quietRun == kSilentFrames) s.silences.push_back({f + 1 - kSilentFrames, f + 1});
    if (quietRun > kSilentFrames) s.silences.back().end = f + 1;
  }
  for (int c = 0; c < 2; ++c) {
    s.dc[c] = s.frames ? sum[c] / s.frames / 32768.0 : 0;
    s.rms[c] = s.frames ? std::sqrt(sq[c] / s.frames) / 32768.0 : 0;
  }
  s.sideToMid = midSq > 0 ? std::sqrt(sideSq / midSq) : 0;
  return s;
}

double dbfs(double x) { return x > 0 ? 20 * std::log10(x) : -1e9; }
double seconds(int64_t frames) { return double(frames) / kSampleRate; }

std::vector<Stretch> silencesInsideMusic(const MasterStats& s) {
  std::vector<Stretch> inside;
  for (const Stretch& st : s.silences) {
    if (st.start < kMusicEndsFrame) inside.push_back(st);
  }
  return inside;
}

std::string wavPath() {
  if (const char* p = std::getenv("CORV_MASTER_WAV"); p && *p) return p;
#ifdef CORV_BIN_DIR
  return std::string(CORV_BIN_DIR) + "/../../Corvalune.wav";
#else
  return "Corvalune.wav";
#endif
}

}  // namespace

#ifdef CORV_MASTER_REPORT_MAIN

// Report program: prints every measurement and exits 1 if a hard check fails.
int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : wavPath();
  MasterStats s = measure(path);
  if (!s.error.empty()) {
    std::fprintf(stderr, "check_master: %s\n", s.error.c_str());
    return 2;
  }
  int failures = 0;
  auto check = [&](bool ok) {
    if (!ok) ++failures;
    return ok ? "ok  " : "FAIL";
  };
  std::printf("%s file length        %lld bytes (want %lld), header %s\n",
              check(s.fileBytes == kFileBytes && s.headerOk), static_cast<long long>(s.fileBytes),
              static_cast<long long>(kFileBytes), s.headerOk ? "canonical" : "NOT canonical");
  std::printf("%s clamped samples    %lld (at +-32767)\n", check(s.clamped == 0),
              static_cast<long long>(s.clamped));
  std::printf("%s sample peak        %d = %.2f dBFS (limit -1.00)\n", check(s.peak <= kPeakLimit), s.peak,
              dbfs(s.peak / 32767.0));
  for (int c = 0; c < 2; ++c) {
    std::printf("%s DC offset %s       %+.6f (limit %.3f), RMS %.2f dBFS\n",
                check(std::fabs(s.dc[c]) < kDcLimit), c ? "right" : "left ", s.dc[c], kDcLimit,
                dbfs(s.rms[c]));
  }
  std::printf("%s stereo difference  side/mid %.3f (%.1f dB), %.1f%% of frames differ\n",
              check(s.sideToMid >= kMinSideToMid), s.sideToMid, dbfs(s.sideToMid),
              s.frames ? 100.0 * s.differingFrames / s.frames : 0.0);
  if (s.silences.empty()) {
    std::printf("info silence         no stretch of 1 s or more within +-%d\n", kSilentLevel);
  }
  std::printf("info silent stretches inside the music: %zu\n", silencesInsideMusic(s).size());
  for (const Stretch& st : s.silences) {
    std::printf("info silence         %.2f s to %.2f s%s\n", seconds(st.start), seconds(st.end),
                st.start < kMusicEndsFrame ? "  <- inside the music" : "  (after the end)");
  }
  return failures ? 1 : 0;
}

#else

#include <gtest/gtest.h>

class CorvaluneMaster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string path = wavPath();
    if (std::ifstream(path).good()) stats_ = new MasterStats(measure(path));
  }
  static void TearDownTestSuite() {
    delete stats_;
    stats_ = nullptr;
  }
  void SetUp() override {
    if (stats_ == nullptr) GTEST_SKIP() << "no rendered song at " << wavPath() << " (run make render first)";
    ASSERT_TRUE(stats_->error.empty()) << stats_->error;
  }
  static MasterStats* stats_;
};
MasterStats* CorvaluneMaster::stats_ = nullptr;

TEST_F(CorvaluneMaster, FileIsTheFullSongBehindACanonicalHeader) {
  EXPECT_EQ(stats_->fileBytes, kFileBytes);
  EXPECT_TRUE(stats_->headerOk);
  EXPECT_EQ(stats_->frames, kSongFrames);
}

TEST_F(CorvaluneMaster, NoSampleIsClampedAndThePeakKeepsOneDecibelOfHeadroom) {
  EXPECT_EQ(stats_->clamped, 0);
  EXPECT_LE(stats_->peak, kPeakLimit) << dbfs(stats_->peak / 32767.0) << " dBFS";
}

TEST_F(CorvaluneMaster, NoDcOffsetOnEitherChannel) {
  EXPECT_LT(std::fabs(stats_->dc[0]), kDcLimit);
  EXPECT_LT(std::fabs(stats_->dc[1]), kDcLimit);
}

TEST_F(CorvaluneMaster, LeftAndRightDiffer) {
  EXPECT_GE(stats_->sideToMid, kMinSideToMid);
  EXPECT_GT(stats_->differingFrames, stats_->frames / 2);
}

TEST_F(CorvaluneMaster, NoSilenceBeforeTheFinalChordHasFaded) {
  for (const Stretch& st : silencesInsideMusic(*stats_)) {
    ADD_FAILURE() << "silent from " << seconds(st.start) << " s to " << seconds(st.end) << " s";
  }
  // The music is audible from its first second on.
  EXPECT_GT(stats_->rms[0], 0.0);
}

#endif
