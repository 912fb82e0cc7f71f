// Sampler (kind 521): at load, records whatever feeds input 0 for a fixed note into a sample buffer
// and picks a segment between quiet points; while the song plays every voice reads that segment
// once (one-shot) or looping, with Catmull-Rom interpolation. The recorded sub-graph is not
// evaluated again during playback.
#include "engine/modules/sampler.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/base/numeric.h"
#include "engine/base/portable_math.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/prerender_stamp.h"

namespace corv {
namespace {

constexpr const char* kNoteNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                      "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* kLoopNames[] = {"one_shot", "loop"};
// The recording and its segment are made at load; the voices' start positions follow the loop
// mode at initialisation.
constexpr OnChange RECORDED = OnChange::Rebuild;
constexpr ParamInfo kParams[] = {
    paramRow("note", 0, 11, 1.0f, false, RECORDED, Unit::Plain,
             "note of the recording within the octave", kNoteNames),
    paramRow("octave", 0, 9, 1.0f, false, RECORDED, Unit::Plain, "octave of the recording")
        .explained("the recording is made at 440 x 2^((12 x octave + note - 57) / 12) Hz, the "
                   "frequency that plays it back at its own speed: octave 4, note A = 440 Hz; "
                   "octave 3, note C = 130.81 Hz"),
    paramRow("length", 0, 255, 0.015686275f, false, RECORDED, Unit::Seconds,
             "length of the recording"),
    paramRow("window", 0, 255, 0.003921569f, false, RECORDED, Unit::Plain,
             "search window for quiet points, as a fraction of the segment")
        .explained("each end of the segment moves to the quietest sample within window x 0.499 of "
                   "the segment from it: window 1 searches just under half the segment from each "
                   "end, 0.5 a quarter, 0 keeps start and end as they are"),
    paramRow("start", 0, 256, 0.003921569f, false, RECORDED, Unit::Plain,
             "segment start, as a fraction of the recording"),
    paramRow("end", 0, 256, 0.003921569f, false, RECORDED, Unit::Plain,
             "segment end, as a fraction of the recording"),
    paramRow("loop", 0, 1, 1.0f, false, RECORDED, Unit::Plain, "play the segment once or loop it",
             kLoopNames),
    paramRow("restart", 0, 1, 1.0f, false, OnChange::Live, Unit::Plain,
             "1: a rising gate edge restarts the voice at the segment start"),
};
static_assert(std::size(kParams) == indexOf(SamplerParam::Count));
constexpr InputInfo kInputs[] = {
    {"source", InputDefault::None, "recorded at load, never pulled while playing"},
    {"frequency", InputDefault::Zero, "playback frequency in Hz"},
    {"gate", InputDefault::Gate, "gate; a rising edge may restart the voice"},
    {"offset", InputDefault::Zero, "read offset in samples"},
};
static_assert(std::size(kInputs) == indexOf(SamplerInput::Count));

constexpr int BUFFER_LENGTH = 176410;
constexpr int LAST_INDEX = BUFFER_LENGTH - 1;
constexpr int MAX_RECORDED = 176400;
constexpr size_t BUFFER_SLOT = 0;
constexpr double PARKED = 176409.0;         // a one-shot voice waits here, past any normal segment
constexpr float SEMITONE_F = 0.083333336f;  // 1/12

struct SamplerState {
  int32_t segmentStart;
  int32_t segmentEnd;           // a loop wraps back to segmentStart here
  double position[MAX_VOICES];  // read position relative to segmentStart
};

// The note the recording is made at, and the speed reference of playback.
float recordingFrequency(const Module& m) {
  const double semis =
      12.0 * double(m.param(SamplerParam::Octave)) + double(m.param(SamplerParam::Note)) - 57.0;
  return static_cast<float>(440.0 * libm::pow(2.0, semis * double(SEMITONE_F)));
}

int recordedCount(const Module& m) {
  return truncToInt(double(m.param(SamplerParam::Length)) * 44100.0);
}

// floor(x) confined to the buffer: segment parameters above 1 can reach past the recording.
// Below 0 both floor and truncation clamp to 0, so truncation serves (and NaN lands on 0).
int clampIndex(double x) {
  if (!(x >= 0.0)) return 0;
  const int i = truncToInt(x);
  return i < 0 ? 0 : (i > LAST_INDEX ? LAST_INDEX : i);
}

float* sampleBuffer(Module& m) {
  float* buffer = m.existingBuffer(BUFFER_SLOT);
  return buffer ? buffer : m.zeroedBuffer(BUFFER_SLOT, BUFFER_LENGTH);
}

// Segment start and end near the chosen fractions, each moved to the quietest sample within its
// search window (the 0.499 keeps the two windows apart).
void chooseSegment(Module& m, const float* buffer) {
  SamplerState& s = m.stateAs<SamplerState>();
  const int last = recordedCount(m) - 1;
  int a = truncToInt(double(last) * double(m.param(SamplerParam::Start)));
  int b = truncToInt(double(last) * double(m.param(SamplerParam::End)));
  if (a > b) std::swap(a, b);
  if (a == b) b = a + 1;
  const int w = truncToInt(double(b - a) * double(m.param(SamplerParam::Window)) * 0.499);
  s.segmentStart = a;
  s.segmentEnd = b;
  double quietStart = 1000.0;
  double quietEnd = 1000.0;
  for (int j = 0; j < w; ++j) {
    const double x = std::fabs(buffer[clampIndex(a + j)]);
    if (x < quietStart) {
      quietStart = x;
      s.segmentStart = a + j;
    }
    const double y = std::fabs(buffer[clampIndex(b - j)]);
    if (y < quietEnd) {
      quietEnd = y;
      s.segmentEnd = b - j;
    }
  }
}

int voiceIndex(const VoiceContext& ctx) {
  return static_cast<unsigned>(ctx.voice) < unsigned(MAX_VOICES) ? ctx.voice : 0;
}

// Loop-mode wrap of r (rounded to single precision) into [0, Lf].
double wrapLoop(double r, float lengthF) {
  const float rf = static_cast<float>(r);
  if (rf >= 0.0f) return std::fmod(double(rf), double(lengthF));
  return double(lengthF) - std::fmod(std::fabs(double(rf)), double(lengthF));
}

}  // namespace

constexpr std::span<const InputInfo> inputsOf(SamplerInput) { return kInputs; }

namespace {

void initSampler(Module& m, const InitContext&) {
  sampleBuffer(m);  // allocated at load, so playback always has a buffer to read
  SamplerState& s = m.stateAs<SamplerState>();
  const double start = m.param(SamplerParam::Loop) == 0.0f ? PARKED : 0.0;
  for (double& p : s.position) p = start;
}

uint64_t samplerLoadBytes(const Module&, int32_t) { return sizeof(float) * BUFFER_LENGTH; }

// Records the source input into the sample buffer and chooses the segment.
void prerenderSampler(Module& m, DataFaultSink* faults) {
  float* buffer = m.zeroedBuffer(BUFFER_SLOT, BUFFER_LENGTH);
  if (Module* source = m.inputs[indexOf(SamplerInput::Source)]) {
    // A private one-voice context: a note starting at sample 1 of the first Block and held. The
    // recorded graph has no sends and no mix input; bus and voice inputs read silence.
    VoiceContext ctx;
    ctx.voice = 0;
    ctx.voiceFreq[0] = recordingFrequency(m);
    ctx.tempo = 1;
    ctx.gate = RestartSignal();
    ctx.sends = ZeroSignal();
    ctx.mixInput = ZeroSignal();
    ctx.faults = faults;
    int count = recordedCount(m);
    if (count > MAX_RECORDED) count = MAX_RECORDED;
    const float* block = nullptr;
    for (int i = 0; i < count; ++i) {
      const int k = i % BLOCK_FRAMES;
      if (k == 0) {
        ctx.stamp = nextPrerenderStamp();
        block = evaluate(*source, ctx);
        ctx.gate = OneSignal();
      }
      buffer[i] = block[k];
    }
  }
  chooseSegment(m, buffer);
}

void evalSampler(Module& m) {
  const VoiceContext& ctx = *m.context;
  const int v = voiceIndex(ctx);
  const float* freq = pullInput(m, SamplerInput::Frequency);
  const float* gateIn = pullInput(m, SamplerInput::Gate);
  const float* offset = pullInput(m, SamplerInput::Offset);

  SamplerState& s = m.stateAs<SamplerState>();
  const float* buffer = sampleBuffer(m);
  const bool loop = truncToInt(m.param(SamplerParam::Loop)) != 0;
  const bool restart = m.param(SamplerParam::Restart) != 0.0f;
  const int32_t length = imax(1, s.segmentEnd - s.segmentStart);
  const float lengthF = static_cast<float>(length);
  const double start = s.segmentStart;
  const double fN = recordingFrequency(m);
  double& pos = s.position[v];
  GateDetector& gate = m.gates[v];

  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    if (gate.step(gateIn[i]) == 1 && restart) pos = 0.0;
    if (!loop) {
      pos = fmaxf2(0.0f, static_cast<float>(pos));  // one-shot runs in single precision
      if (pos >= double(length)) {
        m.output[i] = 0.0f;
        continue;
      }
    }
    double tap[4];
    double p = double(offset[i]) + pos;
    for (double& y : tap) {
      double q;
      if (loop) {
        q = wrapLoop(p, lengthF);
      } else {
        q = fminf2(fmaxf2(static_cast<float>(p), 0.0f), lengthF);
      }
      y = buffer[clampIndex(start + q)];
      p = q + 1.0;
    }
    // The sound at a position is the recording one sample after it: between tap 1 and tap 2.
    const double t = pos - std::floor(pos);
    m.output[i] = static_cast<float>(
        tap[1] +
        0.5 * t *
            ((tap[2] - tap[0]) + t * ((2.0 * tap[0] - 5.0 * tap[1] + 4.0 * tap[2] - tap[3]) +
                                      t * (3.0 * (tap[1] - tap[2]) + tap[3] - tap[0]))));
    pos += double(freq[i]) / fN;
    if (loop) pos = wrapLoop(pos, lengthF);
  }
}

}  // namespace

constinit const KindInfo kSamplerKind = {
    .code = KIND_SAMPLER,
    .name = "Sampler",
    .meaning = "records its source at load, then plays a segment once or looping",
    .params = kParams,
    .inputs = kInputs,
    .eval = evalSampler,
    .init = initSampler,
    .keepsState = true,
    .loadBytes = samplerLoadBytes,
    .loadWeight = 2,  // its pre-render evaluates the Instrument (the first builds the SawTables)
    .prerender = prerenderSampler,
    .prerenderSamples = MAX_RECORDED,
};

}  // namespace corv
