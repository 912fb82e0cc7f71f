// Sampler: the load-time recording through the instrument loader, the segment choice, one-shot and
// loop playback, and the re-initialisation that follows a pre-render.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/modules/envelope.h"
#include "engine/modules/noise.h"
#include "engine/modules/oscillator.h"
#include "engine/modules/pad_wavetable.h"
#include "engine/modules/park_miller_rng.h"
#include "engine/modules/routing.h"
#include "engine/modules/sampler.h"
#include "engine/song/song_description.h"
#include "tests/module_harness.h"

namespace corv {
namespace {

struct SamplerRaw {
  uint32_t note = 9, octave = 4;  // 440 Hz
  uint32_t length = 1;            // raw steps of 4/255 s: 1 step records 691 samples
  uint32_t window = 0, start = 0, end = 255;
  uint32_t loop = 0, restart = 1;
};

ModuleDesc moduleDesc(uint32_t kind, std::vector<uint32_t> raws, std::vector<uint8_t> links = {}) {
  ModuleDesc d;
  d.kind = kind;
  for (uint32_t r : raws) d.params.push_back(ParamDesc{r, -1, 0, 0});
  for (size_t j = 0; j < links.size(); ++j) d.links[j] = links[j];
  return d;
}

ModuleDesc samplerDesc(const SamplerRaw& s, uint8_t source) {
  return moduleDesc(KIND_SAMPLER,
                    {s.note, s.octave, s.length, s.window, s.start, s.end, s.loop, s.restart},
                    {source});
}

// The recording of a white Noise Module: sample i is draw i + 1 of a generator seeded with 10.
std::vector<float> noiseRecording(int count) {
  ParkMillerRng rng;
  rng.state = 10;
  std::vector<float> out(count);
  for (float& x : out) x = rng.nextSigned();
  return out;
}

class SamplerTest : public testing::KindTest {
 protected:
  // Loads an instrument whose module 0 is a Sampler recording module 1.
  Module& load(const SamplerRaw& s, std::vector<ModuleDesc> rest) {
    InstrumentDesc desc;
    desc.modules.push_back(samplerDesc(s, 1));
    for (ModuleDesc& d : rest) desc.modules.push_back(d);
    instruments.push_back(std::make_unique<Instrument>());
    loadInstrument(*instruments.back(), desc, 16);
    return *instruments.back()->modules[0];
  }
  Module& loadNoise(const SamplerRaw& s) { return load(s, {moduleDesc(KIND_NOISE, {0})}); }
  // Plays `blocks` Blocks of one voice with the frequency input at `hz` and the voice's gate.
  std::vector<float> play(Module& m, float hz, int blocks, int voice = 0,
                          const float* gate = OneSignal()) {
    m.inputs[1] = &source(hz);
    std::vector<float> out = runBlocks(m, 1, voice, gate);
    std::vector<float> rest = runBlocks(m, blocks - 1, voice, OneSignal());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }

  std::vector<std::unique_ptr<Instrument>> instruments;
};

TEST_F(SamplerTest, OneShotPlaysTheRecordingOnceAfterARestart) {
  Module& m = loadNoise(SamplerRaw{});
  const std::vector<float> rec = noiseRecording(691);
  // A parked voice is silent; another voice's restart does not move it.
  const std::vector<float> out = play(m, 440.0f, 6);
  for (int i = 0; i < 690; ++i) ASSERT_EQ(out[i], rec[i + 1]) << i;  // one sample ahead
  EXPECT_NE(rec[690], 0.0f);  // the 691st sample was recorded...
  for (size_t i = 690; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;  // ...and then silence
  for (float x : runBlocks(m, 2, 3, ZeroSignal())) ASSERT_EQ(x, 0.0f);
}

TEST_F(SamplerTest, OneShotWithoutRestartNeverSounds) {
  SamplerRaw s;
  s.restart = 0;
  Module& m = loadNoise(s);
  for (float x : play(m, 440.0f, 3)) ASSERT_EQ(x, 0.0f);
}

TEST_F(SamplerTest, NegativeFrequencyPinsAOneShotAtTheStart) {
  Module& m = loadNoise(SamplerRaw{});
  const float expected = noiseRecording(2)[1];
  for (float x : play(m, -440.0f, 2)) ASSERT_EQ(x, expected);
}

TEST_F(SamplerTest, OneSampleSegments) {
  SamplerRaw s;
  s.start = s.end = 128;  // a = b = 346 of 690: the segment is 346..347
  const std::vector<float> rec = noiseRecording(691);
  {
    const std::vector<float> out = play(loadNoise(s), 440.0f, 2);
    EXPECT_EQ(out[0], rec[347]);
    for (size_t i = 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  }
  s.loop = 1;
  for (float x : play(loadNoise(s), 440.0f, 2)) ASSERT_EQ(x, rec[346]);
}

TEST_F(SamplerTest, LoopReadOffsetWrapsAroundTheSegment) {
  SamplerRaw s;
  s.loop = 1;
  const std::vector<float> rec = noiseRecording(691);  // segment 0..690, L = 690
  struct Case {
    float offset;
    int index;  // of the recording heard with the position held at 0
  };
  const Case cases[] = {{0, 1}, {5, 6}, {-2, 689}, {-692, 689}, {690, 1}};
  for (const Case& c : cases) {
    Module& m = loadNoise(s);
    m.inputs[3] = &source(c.offset);
    for (float x : runBlocks(m, 2)) ASSERT_EQ(x, rec[c.index]) << c.offset;  // no frequency input
  }
}

TEST_F(SamplerTest, LoopCyclesThroughTheSegment) {
  SamplerRaw s;
  s.loop = 1;
  s.restart = 0;
  Module& m = loadNoise(s);
  const std::vector<float> rec = noiseRecording(691);
  const std::vector<float> out = play(m, 440.0f, 10, 0, ZeroSignal());  // sounds without a note
  // The tap one sample ahead wraps too: at position 689 the segment's first sample is heard.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(out[i], rec[(i % 690 + 1) % 690]) << i;
}

TEST_F(SamplerTest, SegmentMovesToTheQuietestSamplesOfItsWindows) {
  SamplerRaw s;
  s.length = 10;  // 6917 samples
  s.start = 64;
  s.end = 192;
  s.window = 255;
  Module& m = loadNoise(s);
  const std::vector<float> rec = noiseRecording(6917);
  const int last = 6916;
  const int a = int(last * double(float(64 * double(0.003921569f))));
  const int b = int(last * double(float(192 * double(0.003921569f))));
  const int w = int((b - a) * 1.0 * 0.499);
  // The quietest sample of each window: the earliest from a, the one nearest b.
  int start = a, end = b;
  for (int j = 1; j < w; ++j) {
    if (std::fabs(rec[a + j]) < std::fabs(rec[start])) start = a + j;
    if (std::fabs(rec[b - j]) < std::fabs(rec[end])) end = b - j;
  }
  ASSERT_NE(start, a);
  ASSERT_NE(end, b);
  const int length = end - start;
  const std::vector<float> out = play(m, 440.0f, length / BLOCK_FRAMES + 2);
  EXPECT_EQ(out[0], rec[start + 1]);
  EXPECT_EQ(out[length - 1], rec[end]);
  EXPECT_EQ(out[length], 0.0f);
}

TEST_F(SamplerTest, PrerenderContextHoldsANoteAtTheRecordingFrequency) {
  SamplerRaw s;
  s.note = 0;
  s.octave = 1;  // 32.70 Hz
  s.loop = 1;
  Module& pitch = load(s, {moduleDesc(KIND_VOICE_PITCH, {0, 1})});  // voice 0's frequency
  EXPECT_NEAR(run(pitch)[0], 32.703, 1e-3);

  // An Envelope with zero times: 0 at sample 0 (gate low) and at its note start (sample 1), then S
  // for the rest of the recording, where the gate stays high.
  s.window = 0;
  s.start = 0;
  Module& env = load(s, {moduleDesc(KIND_ENVELOPE, {0, 0, 0, 50, 0, 32, 16, 16, 16, 0, 0})});
  const float sustain = float(50 * double(0.01f));
  EXPECT_EQ(run(env)[0], 0.0f);  // recording[1], the note's first sample
  env.inputs[3] = &source(1.0f);
  EXPECT_EQ(run(env)[0], sustain);  // recording[2]
  env.inputs[3] = &source(300.0f);
  EXPECT_EQ(run(env)[0], sustain);  // recording[301], in the second Block
  env.inputs[3] = &source(-1.0f);
  EXPECT_EQ(run(env)[0], 0.0f);  // recording[0], gate still low

  // Sends and mix input read silence during the recording.
  for (uint32_t bus : {0u, 7u, 8u}) {
    Module& m = load(s, {moduleDesc(KIND_BUS_INPUT, {bus})});
    for (float x : runBlocks(m, 1)) ASSERT_EQ(x, 0.0f);
  }
}

TEST_F(SamplerTest, ReinitialisationAfterPrerenderClearsOnlyTheOtherKinds) {
  // Sampler <- Mixer <- (Oscillator, Envelope, Noise, PadWavetable), all run by the recording.
  std::vector<uint32_t> pad(55, 0);
  pad[0] = 0;  // 1 harmonic
  pad[4] = 32767;
  std::vector<ModuleDesc> rest = {
      moduleDesc(KIND_MIXER, {64, 64, 64, 64}, {2, 3, 4, 5}),
      moduleDesc(KIND_OSCILLATOR, {0, 0, 0, 0}),
      moduleDesc(KIND_ENVELOPE, {0, 10, 10, 50, 10, 32, 16, 16, 16, 0, 0}),
      moduleDesc(KIND_NOISE, {1}),
      moduleDesc(KIND_PAD_WAVETABLE, pad),
  };
  SamplerRaw s;
  s.loop = 1;
  Module& sampler = load(s, rest);
  const Instrument& inst = *instruments.back();
  ASSERT_GE(inst.modules[1]->stamp, 1 << 30);  // recorded with pre-render stamps

  for (int i = 1; i < inst.moduleCount; ++i) {
    const Module& m = *inst.modules[i];
    for (int v = 0; v < MAX_VOICES; ++v) ASSERT_EQ(m.gates[v].last, 0.0f) << i;
    if (keepsState(m.kind)) continue;
    // Exactly the state of a freshly initialised Module of the same kind.
    Module& fresh = add(m.kind);
    std::memcpy(fresh.params, m.params, sizeof m.params);
    initModule(fresh, true, InitContext{16});
    EXPECT_EQ(std::memcmp(m.state, fresh.state, STATE_BYTES), 0) << "module " << i;
  }
  // The Sampler kept its recording and segment; the pad its table.
  bool sounds = false;
  for (float x : play(sampler, 440.0f, 2)) sounds = sounds || x != 0.0f;
  EXPECT_TRUE(sounds);
  EXPECT_NE(inst.modules[5]->extra, nullptr);
}

TEST_F(SamplerTest, ReadsStayInsideTheBufferWhateverTheParameters) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  SamplerRaw s;
  s.length = 255;  // the longest recording, 176,400 samples
  s.window = 255;
  for (uint32_t loop : {0u, 1u}) {
    for (auto [start, end] : {std::pair{256u, 256u}, std::pair{0u, 256u}, std::pair{256u, 0u}}) {
      s.loop = loop;
      s.start = start;
      s.end = end;
      Module& m = load(s, {moduleDesc(KIND_CONSTANT, {2147483647u + 500u})});
      for (float offset : {0.0f, -1e9f, 1e9f, 176400.0f, NaN}) {
        m.inputs[3] = &source(offset);
        for (float hz : {440.0f, -1e7f, 1e7f}) {
          for (float x : play(m, hz, 2)) {
            if (offset == offset) {
              ASSERT_TRUE(std::fabs(x) <= 1.0f) << loop << " " << offset;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace corv
