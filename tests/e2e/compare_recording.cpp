// Compares a recording of the player's output (raw 16-bit little-endian stereo at 44,100 Hz) with
// the renderer's WAV file of the same song: aligns the two on the first sounding frame, then checks
// that every song frame was recorded unchanged, in order, once, and that nothing sounds after it.
//
// Usage: compare_recording <song.wav> <recording.raw>
// Prints its figures on stdout; exit status 0 when the recording holds the song exactly, 1 when it
// differs, 2 when an input cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;

struct Frame {
  int16_t left = 0;
  int16_t right = 0;
  bool silent() const { return left == 0 && right == 0; }
  bool operator==(const Frame&) const = default;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "compare_recording: %s\n", message.c_str());
  std::exit(2);
}

std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot open ") + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::vector<Frame> framesOf(const uint8_t* p, size_t bytes) {
  std::vector<Frame> frames(bytes / 4);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].left = static_cast<int16_t>(le16(p + 4 * i));
    frames[i].right = static_cast<int16_t>(le16(p + 4 * i + 2));
  }
  return frames;
}

std::vector<Frame> readWav(const char* path) {
  const std::vector<uint8_t> b = readFile(path);
  const std::string where = std::string(path) + ": ";
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    fail(where + "not a RIFF/WAVE file");
  bool formatSeen = false;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    const uint32_t size = le32(b.data() + pos + 4);
    const uint8_t* body = b.data() + pos + 8;
    if (pos + 8 + size > b.size()) fail(where + "chunk at byte " + std::to_string(pos) + " runs past the end");
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (size < 16 || le16(body) != 1 || le16(body + 2) != 2 || le32(body + 4) != RATE || le16(body + 14) != 16)
        fail(where + "not 16-bit stereo PCM at 44,100 Hz");
      formatSeen = true;
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      if (!formatSeen) fail(where + "data chunk before the format chunk");
      return framesOf(body, size);
    }
    pos += 8 + size + (size & 1);
  }
  fail(where + "no data chunk");
}

size_t firstSounding(const std::vector<Frame>& f) {
  return static_cast<size_t>(std::find_if(f.begin(), f.end(), [](Frame x) { return !x.silent(); }) - f.begin());
}

// Where a mismatching stretch of the song really is in the recording: the shift (in frames) at
// which a 64-frame piece of it matches, searched within one second either way.
bool findShift(const std::vector<Frame>& song, const std::vector<Frame>& rec, size_t songAt, long recAt,
               long* shift) {
  constexpr size_t PIECE = 64;
  if (songAt + PIECE > song.size()) return false;
  for (long d = 0; d <= RATE; ++d) {
    for (long s : {d, -d}) {
      const long r = recAt + s;
      if (r < 0 || static_cast<size_t>(r) + PIECE > rec.size()) continue;
      if (std::equal(song.begin() + songAt, song.begin() + songAt + PIECE, rec.begin() + r)) {
        *shift = s;
        return true;
      }
      if (d == 0) break;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_recording <song.wav> <recording.raw>\n");
    return 2;
  }
  const std::vector<Frame> song = readWav(argv[1]);
  const std::vector<uint8_t> raw = readFile(argv[2]);
  const std::vector<Frame> rec = framesOf(raw.data(), raw.size());
  std::printf("song: %zu frames (%.3f s); recording: %zu frames (%.3f s)\n", song.size(),
              double(song.size()) / RATE, rec.size(), double(rec.size()) / RATE);

  const size_t songFirst = firstSounding(song);
  const size_t recFirst = firstSounding(rec);
  if (songFirst == song.size()) fail("the song is silent: nothing to align on");
  if (recFirst == rec.size()) {
    std::printf("result: DIFFERENT (the recording is silent)\n");
    return 1;
  }
  if (recFirst < songFirst) {
    std::printf("result: DIFFERENT (sound recorded %zu frames before the song could start)\n", songFirst - recFirst);
    return 1;
  }
  const size_t offset = recFirst - songFirst;  // recording frame of song frame 0
  std::printf("alignment: song frame 0 = recording frame %zu (first sound: song frame %zu)\n", offset, songFirst);

  size_t differing = 0, missing = 0, firstDiff = song.size();
  int maxAbs = 0;
  std::vector<size_t> badSeconds;
  for (size_t i = 0; i < song.size(); ++i) {
    const size_t r = offset + i;
    if (r >= rec.size()) {
      missing = song.size() - i;
      break;
    }
    if (rec[r] == song[i]) continue;
    ++differing;
    firstDiff = std::min(firstDiff, i);
    maxAbs = std::max({maxAbs, std::abs(rec[r].left - song[i].left), std::abs(rec[r].right - song[i].right)});
    if (badSeconds.empty() || badSeconds.back() != i / RATE) badSeconds.push_back(i / RATE);
  }
  size_t soundAfter = 0;
  for (size_t r = offset + song.size(); r < rec.size(); ++r) soundAfter += rec[r].silent() ? 0 : 1;

  std::printf("compared: %zu frames; differing: %zu; max abs difference: %d; missing at the end: %zu\n",
              song.size() - missing, differing, maxAbs, missing);
  if (differing > 0) {
    std::printf("first differing song frame: %zu (%.3f s); seconds with differences: %zu\n", firstDiff,
                double(firstDiff) / RATE, badSeconds.size());
    int shown = 0;
    for (size_t second : badSeconds) {
      if (shown++ == 10) break;
      // A piece from where this second first differs, looked for nearby: a constant shift means frames
      // were lost (negative) or repeated / silence inserted (positive) before it.
      size_t at = second * RATE;
      while (at < song.size() && offset + at < rec.size() && rec[offset + at] == song[at]) ++at;
      long shift = 0;
      if (findShift(song, rec, at, static_cast<long>(offset + at), &shift)) {
        std::printf("  second %zu: song frame %zu is found %+ld frames from its place\n", second, at, shift);
      } else {
        std::printf("  second %zu: song frame %zu is not found within 1 s (changed samples)\n", second, at);
      }
    }
  }
  std::printf("sounding frames after the song: %zu\n", soundAfter);
  const bool same = differing == 0 && missing == 0 && soundAfter == 0;
  std::printf("result: %s\n", same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}
