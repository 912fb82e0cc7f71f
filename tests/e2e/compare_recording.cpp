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

uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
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
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    fail(where + "not a RIFF/WAVE file");
  bool formatSeen = false;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    const uint32_t size = le32(b.data() + pos + 4);
    const uint8_t* body = b.data() + pos + 8;
    if (pos + 8 + size > b.size())
      fail(where + "chunk at byte " + std::to_string(pos) + " runs past the end");
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (size < 16 || le16(body) != 1 || le16(body + 2) != 2 || le32(body + 4) != RATE ||
          le16(body + 14) != 16)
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
  return static_cast<size_t>(std::find_if(f.begin(), f.end(), [](Frame x) { return !x.silent(); }) -
                             f.begin());
}

// Where the recording resumes the song after a glitch: the song frame whose 64-frame piece equals
// the recording at recAt, searched within one second either side of songAt.
bool findSongFrame(const std::vector<Frame>& song, const std::vector<Frame>& rec, size_t songAt,
                   size_t recAt, size_t* found) {
  constexpr size_t PIECE = 64;
  if (recAt + PIECE > rec.size()) return false;
  for (long d = 0; d <= RATE; ++d) {
    for (long s : {d, -d}) {
      const long p = static_cast<long>(songAt) + s;
      if (p >= 0 && static_cast<size_t>(p) + PIECE <= song.size() &&
          std::equal(rec.begin() + recAt, rec.begin() + recAt + PIECE, song.begin() + p)) {
        *found = static_cast<size_t>(p);
        return true;
      }
      if (d == 0) break;
    }
  }
  return false;
}

struct Glitch {
  size_t songFrame;  // the first song frame not recorded in its place
  size_t recFrame;   // where in the recording
  size_t silence;    // silent frames the recording has there
  long resumeShift;  // the song resumes this many frames later (lost) or earlier (repeated)
};

// --changed: a recording of a song edited while it played (songtool play --watch). It must hold
// the old song exactly up to some frame D at least a second in, then differ from it; and what it
// holds from D on must be no fresh start: none of the `restarts` (renders of the new song started
// afresh at an order position) may begin at any Block boundary in the two seconds up to D.
int changedMain(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: compare_recording --changed <old.wav> <recording.raw> "
                         "[<restart.wav>...]\n");
    return 2;
  }
  const std::vector<Frame> old = readWav(argv[2]);
  const std::vector<uint8_t> raw = readFile(argv[3]);
  const std::vector<Frame> rec = framesOf(raw.data(), raw.size());
  const size_t oldFirst = firstSounding(old), recFirst = firstSounding(rec);
  if (oldFirst == old.size() || recFirst == rec.size() || recFirst < oldFirst) {
    std::printf("result: DIFFERENT (nothing to align on)\n");
    return 1;
  }
  const size_t offset = recFirst - oldFirst;
  size_t d = 0;
  while (offset + d < rec.size() && d < old.size() && rec[offset + d] == old[d]) ++d;
  std::printf("the recording holds the old song for %zu frames (%.3f s)\n", d, double(d) / RATE);
  if (offset + d >= rec.size() || d >= old.size()) {
    std::printf("result: DIFFERENT (the recording never changed)\n");
    return 1;
  }
  if (d < static_cast<size_t>(RATE)) {
    std::printf("result: DIFFERENT (it changed before the save)\n");
    return 1;
  }
  constexpr size_t BLOCK = 150, COMPARED = RATE;
  for (int a = 4; a < argc; ++a) {
    const std::vector<Frame> restart = readWav(argv[a]);
    const size_t n = std::min(COMPARED, restart.size());
    for (size_t s = (d > 2 * RATE ? d - 2 * RATE : 0) / BLOCK * BLOCK; s <= d; s += BLOCK) {
      if (offset + s + n <= rec.size() &&
          std::equal(restart.begin(), restart.begin() + n, rec.begin() + offset + s)) {
        std::printf("result: DIFFERENT (the song started again afresh at frame %zu, as %s)\n",
                    s, argv[a]);
        return 1;
      }
    }
  }
  std::printf("result: changed at %.3f s, with no fresh start\n", double(d) / RATE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--changed") == 0) return changedMain(argc, argv);
  // --allow-gaps=N: a recording that has every song frame once, in order and unchanged, passes
  // with at most N frames of silence inserted between them: the gaps of a sound path this program
  // does not control (an emulated sound API whose mixer is late now and then). A lost, repeated or
  // changed frame still fails.
  size_t allowedGaps = 0;
  if (argc == 4 && std::strncmp(argv[3], "--allow-gaps=", 13) == 0) {
    allowedGaps = std::strtoull(argv[3] + 13, nullptr, 10);
    argc = 3;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_recording <song.wav> <recording.raw> [--allow-gaps=N]\n");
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
    std::printf("result: DIFFERENT (sound recorded %zu frames before the song could start)\n",
                songFirst - recFirst);
    return 1;
  }
  const size_t offset = recFirst - songFirst;  // recording frame of song frame 0
  std::printf("alignment: song frame 0 = recording frame %zu (first sound: song frame %zu)\n",
              offset, songFirst);

  // Walk both in step; at a glitch (silence inserted, frames lost or repeated) find where the song
  // resumes and carry on from there, so one dropout is reported once, not as a shifted remainder.
  size_t si = 0, ri = offset, equal = 0, changed = 0, missing = 0, run = 0;
  int maxAbs = 0;
  std::vector<Glitch> glitches;
  bool resyncAllowed = true;
  while (si < song.size()) {
    if (ri >= rec.size()) {
      missing = song.size() - si;
      break;
    }
    if (rec[ri] == song[si]) {
      ++equal, ++si, ++ri;
      if (++run >= 64) resyncAllowed = true;
      continue;
    }
    run = 0;
    size_t silence = 0;
    while (ri + silence < rec.size() && rec[ri + silence].silent()) ++silence;
    size_t resume = 0;
    if ((silence > 0 || resyncAllowed) && glitches.size() < 100000 &&
        findSongFrame(song, rec, si, ri + silence, &resume) && (silence > 0 || resume != si)) {
      glitches.push_back({si, ri, silence, static_cast<long>(resume) - static_cast<long>(si)});
      si = resume;
      ri += silence;
      continue;
    }
    // The same frame with other sample values.
    resyncAllowed = false;
    ++changed;
    maxAbs = std::max(
        {maxAbs, std::abs(rec[ri].left - song[si].left), std::abs(rec[ri].right - song[si].right)});
    ++si, ++ri;
  }
  size_t silenceTotal = 0, lost = 0, repeated = 0;
  for (const Glitch& g : glitches) {
    silenceTotal += g.silence;
    if (g.resumeShift > 0) lost += static_cast<size_t>(g.resumeShift);
    if (g.resumeShift < 0) repeated += static_cast<size_t>(-g.resumeShift);
  }
  const size_t soundEnd = ri;

  std::printf(
      "equal frames: %zu of %zu; changed frames: %zu (max abs difference %d); missing at the end: "
      "%zu\n",
      equal, song.size(), changed, maxAbs, missing);
  std::printf("glitches: %zu; silent frames inserted: %zu; song frames lost: %zu; repeated: %zu\n",
              glitches.size(), silenceTotal, lost, repeated);
  for (size_t i = 0; i < glitches.size() && i < 20; ++i) {
    const Glitch& g = glitches[i];
    std::printf(
        "  at song frame %zu (%.3f s; recording frame %zu): %zu silent frames, then the song "
        "resumes %+ld frames on\n",
        g.songFrame, double(g.songFrame) / RATE, g.recFrame, g.silence, g.resumeShift);
  }
  size_t soundAfter = 0;
  for (size_t r = soundEnd; r < rec.size(); ++r) soundAfter += rec[r].silent() ? 0 : 1;
  std::printf("sounding frames after the song: %zu\n", soundAfter);
  const bool same = changed == 0 && glitches.empty() && missing == 0 && soundAfter == 0;
  const bool withinGaps = allowedGaps > 0 && changed == 0 && lost == 0 && repeated == 0 &&
                          missing == 0 && soundAfter == 0 && silenceTotal <= allowedGaps;
  std::printf("result: %s\n", same ? "identical"
                              : withinGaps
                                  ? "identical but for gaps of silence within the allowance"
                                  : "DIFFERENT");
  return same || withinGaps ? 0 : 1;
}
