// Track rendering: every voice of a track through its Instrument graph, into the track's mix and
// its own send buffers. Non-master tracks run on the workers; their sends and mixes are summed in
// track index order afterwards, so the result never depends on thread timing.
#include "engine/graph/track_render.h"

#include <cstring>

#include "engine/base/numeric.h"
#include "engine/base/signal_buffers.h"
#include "engine/graph/worker_pool.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/routing.h"

namespace corv {
namespace {

// 1/127 in double precision.
constexpr double VELOCITY_SCALE = 0.007874015748031496;
constexpr int32_t VELOCITY_KEY = 8;
constexpr int SEND_INPUTS = 4;

int32_t voiceCountOf(const RenderView& r, const Track& track) {
  int32_t count =
      track.arpTable < 0 ? track.noteColumns : r.song.arpTables[track.arpTable].voiceRows;
  return count > MAX_VOICES ? MAX_VOICES : count;
}

// Adds one voice's send inputs into the track's own send buffers.
void addSends(const RenderView& r, int t, Module& root, const VoiceContext& ctx) {
  const double volume = r.tracks[t].volume;
  for (int s = 0; s < SEND_INPUTS; ++s) {
    Module* source = root.inputs[indexOf(nth(OutputInput::Send0, s))];
    if (!source) continue;
    const float* a = evaluate(*source, ctx);
    int32_t bus = truncToInt(root.param(nth(OutputParam::Send0Bus, s)));
    // The bus field is 3 bits wide but read as a whole byte: a bus beyond 7 has nowhere to go.
    if (bus < 0 || bus >= SEND_BUSES) continue;
    double gain = root.param(nth(OutputParam::Send0FollowsVolume, s)) > 0.0f ? volume : 1.0;
    float* dst = r.mix.trackSends[t][bus];  // zero until first written this Block
    r.mix.trackSendMask[t] |= static_cast<uint8_t>(1u << bus);
    for (int k = 0; k < BLOCK_FRAMES; ++k) {
      dst[k] = static_cast<float>(static_cast<double>(dst[k]) + static_cast<double>(a[k]) * gain);
    }
  }
}

// Adds the buses track t wrote this Block into the current SendBus half.
void collectSends(MixState& mix, int t) {
  const uint8_t mask = mix.trackSendMask[t];
  float(*half)[BLOCK_FRAMES] = mix.sendBus.buses[mix.sendBus.half];
  for (int b = 0; b < SEND_BUSES; ++b) {
    if (!(mask & (1u << b))) continue;
    for (int k = 0; k < BLOCK_FRAMES; ++k) {
      half[b][k] = static_cast<float>(static_cast<double>(half[b][k]) + mix.trackSends[t][b][k]);
    }
  }
}

}  // namespace

void fillVoiceContext(const RenderView& r, int t, VoiceContext& ctx, int v,
                      DenormalMode denormals) {
  const Track& track = r.tracks[t];
  const Instrument& inst = r.instruments[t];
  ctx.tempo = track.tempo;
  // Every entry, also those beyond the voice count, so a VoicePitch naming any voice reads a
  // defined frequency.
  for (int i = 0; i < MAX_VOICES; ++i) ctx.voiceFreq[i] = track.voiceFreq[i];
  ctx.voice = v;
  ctx.stamp = inst.stamp;
  ctx.mixInput = inst.mixInput ? inst.mixInput : ZeroSignal();
  ctx.sends = inst.sends ? inst.sends : ZeroSignal();
  if (track.voiceGate[v]) {
    ctx.gate = track.voiceRestart[v] ? RestartSignal() : OneSignal();
  } else {
    ctx.gate = track.voiceOnset[v] ? OnsetSignal() : ZeroSignal();
  }
  ctx.flushDenormals = denormals == DenormalMode::Flush;
}

void renderTrack(const RenderView& r, int t, DenormalMode denormals) {
  Track& track = r.tracks[t];
  Instrument& inst = r.instruments[t];
  MixState& mix = r.mix;
  Module* root = inst.root();
  const bool master = t == r.song.song.masterTrack;
  float* trackMix = mix.trackMix[t];

  std::memset(trackMix, 0, sizeof(mix.trackMix[t]));
  // Only the buses written last Block can be non-zero.
  for (int b = 0; b < SEND_BUSES; ++b) {
    if (mix.trackSendMask[t] & (1u << b))
      std::memset(mix.trackSends[t][b], 0, sizeof(mix.trackSends[t][b]));
  }
  mix.trackSendMask[t] = 0;

  track.voiceCount = voiceCountOf(r, track);
  const double volume = track.volume;
  for (int v = 0; v < track.voiceCount; ++v) {
    const float* out = ZeroSignal();
    if (!track.cut && root) {
      ++inst.stamp;
      float x = static_cast<float>(static_cast<double>(track.voiceVelocity[v]) * VELOCITY_SCALE);
      for (auto& m : inst.modules) applyAutomation(*m, VELOCITY_KEY, x);
      VoiceContext ctx;
      fillVoiceContext(r, t, ctx, v, denormals);
      out = evaluate(*root, ctx);
    }
    if (master) mix.finalOutput = out;

    // Sends run while the track is cut too; their Modules then return the Blocks cached under the
    // stamp that did not advance.
    if (root) {
      VoiceContext sendCtx;
      fillVoiceContext(r, t, sendCtx, v, denormals);
      addSends(r, t, *root, sendCtx);
    }

    for (int k = 0; k < BLOCK_SAMPLES; ++k) {
      trackMix[k] = static_cast<float>(static_cast<double>(trackMix[k]) + volume * out[k]);
    }
  }

  for (int v = 0; v < MAX_VOICES; ++v) {
    track.voiceOnset[v] = false;
    track.voiceRestart[v] = false;
  }
}

void renderWorkerShare(const RenderView& r, int worker, int count) {
  const int trackCount = r.song.song.trackCount;
  const int q = trackCount / count;
  const int first = worker * q;
  const int last = worker == count - 1 ? trackCount : (worker + 1) * q;
  for (int t = first; t < last; ++t) {
    if (t != r.song.song.masterTrack) renderTrack(r, t, DenormalMode::Flush);
  }
}

void beginMixBlock(const RenderView& r) {
  MixState& mix = r.mix;
  std::memset(mix.mixBlock, 0, sizeof(mix.mixBlock));
  mix.sendBus.half ^= 1;
  clearSendHalf(mix);

  const float* previousSends = &mix.sendBus.buses[mix.sendBus.half ^ 1][0][0];
  for (int t = 0; t < r.song.song.trackCount; ++t) {
    r.instruments[t].mixInput = t == r.song.song.masterTrack ? mix.masterInput : ZeroSignal();
    r.instruments[t].sends = previousSends;
  }
}

void renderBlock(const RenderView& r, WorkerPool* workers) {
  MixState& mix = r.mix;
  const int master = r.song.hasMaster() ? r.song.song.masterTrack : -1;
  if (workers) {
    workers->runBlock();
  } else {
    // Without a pool the tracks render on this thread, in its floating-point mode.
    for (int t = 0; t < r.song.song.trackCount; ++t) {
      if (t != master) renderTrack(r, t, DenormalMode::Keep);
    }
  }

  for (int t = 0; t < r.song.song.trackCount; ++t) {
    if (t == master || (mix.mutedTracks >> t & 1u)) continue;
    collectSends(mix, t);
    const float* trackMix = mix.trackMix[t];
    for (int k = 0; k < BLOCK_SAMPLES; ++k) {
      mix.mixBlock[k] = static_cast<float>(static_cast<double>(mix.mixBlock[k]) + trackMix[k]);
    }
  }

  // A master that renders no voice leaves silence as the output Block.
  mix.finalOutput = ZeroSignal();
  if (master >= 0) {
    renderTrack(r, master, DenormalMode::Keep);
    collectSends(mix, master);
  }
}

void finishMixBlock(const RenderView& r) {
  MixState& mix = r.mix;
  const double masterVolume = r.song.hasMaster() ? r.tracks[r.song.song.masterTrack].volume : 0.0;
  for (int i = 0; i < BLOCK_SAMPLES; ++i) {
    mix.masterInput[i] = static_cast<float>(static_cast<double>(mix.mixBlock[i]) * masterVolume);
  }
  const float* out = mix.finalOutput ? mix.finalOutput : ZeroSignal();
  std::memcpy(mix.mixBlock, out, sizeof(mix.mixBlock));
}

void clearSendHalf(MixState& mix) {
  std::memset(mix.sendBus.buses[mix.sendBus.half], 0, sizeof(mix.sendBus.buses[0]));
}

}  // namespace corv
