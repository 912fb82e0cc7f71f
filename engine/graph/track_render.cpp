// Track rendering: every voice of a track through its Instrument graph, into the track's mix and
// its own send buffers. Non-master tracks run on the workers; their sends and mixes are summed in
// track index order afterwards, so the result never depends on thread timing.
#include "engine/graph/track_render.h"

#include <cstring>

#include "engine/driver/signal_buffers.h"
#include "engine/graph/evaluate.h"
#include "engine/graph/worker_pool.h"
#include "engine/platform/numeric.h"

namespace corv {
namespace {

// 1/127 in double precision.
constexpr double VELOCITY_SCALE = 0.007874015748031496;
constexpr int32_t VELOCITY_KEY = 8;
constexpr int SEND_INPUTS = 4;
constexpr int FIRST_SEND_INPUT = 2;

bool hasMaster(const Engine& e) {
  return e.song.masterTrack >= 0 && e.song.masterTrack < e.song.trackCount;
}

int32_t voiceCountOf(const Engine& e, const Track& track) {
  int32_t count = track.arpTable < 0 ? track.noteColumns : e.arpTables[track.arpTable].voiceRows;
  return count > MAX_VOICES ? MAX_VOICES : count;
}

// Adds one voice's send inputs into the track's own send buffers.
void addSends(Engine& e, int t, Module& root, const VoiceContext& ctx) {
  const double volume = e.tracks[t].volume;
  for (int s = 0; s < SEND_INPUTS; ++s) {
    Module* source = root.inputs[FIRST_SEND_INPUT + s];
    if (!source) continue;
    const float* a = evaluate(*source, ctx);
    int32_t bus = truncToInt(root.param(s));
    // The bus field is 3 bits wide but read as a whole byte: a bus beyond 7 has nowhere to go.
    if (bus < 0 || bus >= SEND_BUSES) continue;
    double gain = root.param(4 + s) > 0.0f ? volume : 1.0;
    float* dst = e.trackSends[t][bus];  // zero until first written this Block
    e.trackSendMask[t] |= static_cast<uint8_t>(1u << bus);
    for (int k = 0; k < BLOCK_FRAMES; ++k) {
      dst[k] = static_cast<float>(static_cast<double>(dst[k]) + static_cast<double>(a[k]) * gain);
    }
  }
}

// Adds the buses track t wrote this Block into the current SendBus half.
void collectSends(Engine& e, int t) {
  const uint8_t mask = e.trackSendMask[t];
  float(*half)[BLOCK_FRAMES] = e.sendBus.buses[e.sendBus.half];
  for (int b = 0; b < SEND_BUSES; ++b) {
    if (!(mask & (1u << b))) continue;
    for (int k = 0; k < BLOCK_FRAMES; ++k) {
      half[b][k] = static_cast<float>(static_cast<double>(half[b][k]) + e.trackSends[t][b][k]);
    }
  }
}

}  // namespace

void fillVoiceContext(const Engine& e, int t, VoiceContext& ctx, int v) {
  const Track& track = e.tracks[t];
  const Instrument& inst = e.instruments[t];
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
}

void renderTrack(Engine& e, int t) {
  Track& track = e.tracks[t];
  Instrument& inst = e.instruments[t];
  Module* root = inst.root();
  const bool master = t == e.song.masterTrack;

  std::memset(track.mix, 0, sizeof(track.mix));
  // Only the buses written last Block can be non-zero.
  for (int b = 0; b < SEND_BUSES; ++b) {
    if (e.trackSendMask[t] & (1u << b))
      std::memset(e.trackSends[t][b], 0, sizeof(e.trackSends[t][b]));
  }
  e.trackSendMask[t] = 0;

  track.voiceCount = voiceCountOf(e, track);
  const double volume = track.volume;
  for (int v = 0; v < track.voiceCount; ++v) {
    const float* out = ZeroSignal();
    if (!track.cut && root) {
      ++inst.stamp;
      float x = static_cast<float>(static_cast<double>(track.voiceVelocity[v]) * VELOCITY_SCALE);
      for (auto& m : inst.modules) applyAutomation(*m, VELOCITY_KEY, x);
      VoiceContext ctx;
      fillVoiceContext(e, t, ctx, v);
      out = evaluate(*root, ctx);
    }
    if (master) e.finalOutput = out;

    // Sends run while the track is cut too; their Modules then return the Blocks cached under the
    // stamp that did not advance.
    if (root) {
      VoiceContext sendCtx;
      fillVoiceContext(e, t, sendCtx, v);
      addSends(e, t, *root, sendCtx);
    }

    for (int k = 0; k < BLOCK_SAMPLES; ++k) {
      track.mix[k] = static_cast<float>(static_cast<double>(track.mix[k]) + volume * out[k]);
    }
  }

  for (int v = 0; v < MAX_VOICES; ++v) {
    track.voiceOnset[v] = false;
    track.voiceRestart[v] = false;
  }
}

void renderBlock(Engine& e) {
  const int master = hasMaster(e) ? e.song.masterTrack : -1;
  if (e.workers) {
    e.workers->runBlock();
  } else {
    for (int t = 0; t < e.song.trackCount; ++t) {
      if (t != master) renderTrack(e, t);
    }
  }

  for (int t = 0; t < e.song.trackCount; ++t) {
    if (t == master) continue;
    collectSends(e, t);
    const float* mix = e.tracks[t].mix;
    for (int k = 0; k < BLOCK_SAMPLES; ++k) {
      e.mixBlock[k] = static_cast<float>(static_cast<double>(e.mixBlock[k]) + mix[k]);
    }
  }

  // A master that renders no voice leaves silence as the output Block.
  e.finalOutput = ZeroSignal();
  if (master >= 0) {
    renderTrack(e, master);
    collectSends(e, master);
  }
}

void clearSendHalf(Engine& e) {
  std::memset(e.sendBus.buses[e.sendBus.half], 0, sizeof(e.sendBus.buses[0]));
}

}  // namespace corv
