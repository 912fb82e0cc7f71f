// Track rendering: every voice of a track through its Instrument graph, into the track's mix and
// its own send buffers of the Block; readers sum those in track index order, so the result never
// depends on which thread rendered what when.
#include "engine/graph/track_render.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/base/frame_loop.h"
#include "engine/base/numeric.h"
#include "engine/base/signal_buffers.h"
#include "engine/modules/evaluate.h"
#include "engine/modules/kinds.h"
#include "engine/modules/routing.h"
#include "engine/song/param_fields.h"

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

// The tracks in the order their sends and mixes are summed: every non-master track by index, then
// the master.
template <typename F>
void forEachInMixOrder(const RenderView& r, F f) {
  const int master = r.song.hasMaster() ? r.song.song.masterTrack : -1;
  for (int t = 0; t < r.song.song.trackCount; ++t) {
    if (t != master) f(t);
  }
  if (master >= 0) f(master);
}

// Whether automation can change parameter k of m, so that its value at load does not hold.
template <typename P>
bool automatable(const Module& m, P k) {
  const ParamSpec* rows = paramSpecs(m.kind);
  const int row = static_cast<int>(indexOf(k));
  return row < paramRowCount(rows) && isAutomatable(rows[row]);
}

uint8_t busBit(int32_t bus) {
  return bus >= 0 && bus < SEND_BUSES ? static_cast<uint8_t>(1u << bus) : uint8_t{0};
}


// Adds one voice's send inputs into the track's own send buffers of this Block.
void addSends(const RenderView& r, int t, int32_t block, Module& root, const VoiceContext& ctx) {
  const double volume = r.tracks[t].volume;
  for (int s = 0; s < SEND_INPUTS; ++s) {
    Module* source = root.inputs[indexOf(nth(OutputInput::Send0, s))];
    if (!source) continue;
    const float* a = evaluate(*source, ctx);
    int32_t bus = truncToInt(root.param(nth(OutputParam::Send0Bus, s)));
    // The bus field is 3 bits wide but read as a whole byte: a bus beyond 7 has nowhere to go.
    if (bus < 0 || bus >= SEND_BUSES) continue;
    double gain = root.param(nth(OutputParam::Send0FollowsVolume, s)) > 0.0f ? volume : 1.0;
    float* dst = r.mix.trackSends(t, bus, block);  // zero until first written this Block
    r.mix.sendMask(t, block) |= static_cast<uint8_t>(1u << bus);
    eachFrame([=](int k) {
      dst[k] = static_cast<float>(static_cast<double>(dst[k]) + static_cast<double>(a[k]) * gain);
    });
  }
}

// Adds bus b of track w's sends of Block `block` into dst, if w wrote it.
void addBus(const MixState& mix, int w, int32_t block, int b, float* dst) {
  const uint8_t bit = static_cast<uint8_t>(1u << b);
  if (!(mix.routes[w].writes & bit)) return;  // never written: not read, so never raced with
  if (mix.mutedTracks >> w & 1u) return;
  if (!(mix.sendMask(w, block) & bit)) return;
  const float* sends = mix.trackSends(w, b, block);
  eachFrame([=](int k) { dst[k] = static_cast<float>(static_cast<double>(dst[k]) + sends[k]); });
}

}  // namespace

BusRoutes busRoutes(const Instrument& inst) {
  BusRoutes routes;
  for (const auto& m : inst.modules) {
    const KindInfo* info = kindInfo(m->kind);
    if (info != nullptr && info->busesRead != nullptr) routes.reads |= info->busesRead(*m);
  }
  if (const Module* root = inst.root()) {
    for (int s = 0; s < SEND_INPUTS; ++s) {
      if (!root->inputs[indexOf(nth(OutputInput::Send0, s))]) continue;
      const OutputParam bus = nth(OutputParam::Send0Bus, s);
      routes.writes |=
          automatable(*root, bus) ? uint8_t{0xFF} : busBit(truncToInt(root->param(bus)));
    }
  }
  return routes;
}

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
  ctx.faults = inst.faults;
}

void prepareMix(const RenderView& r) {
  MixState& mix = r.mix;
  const int count = r.song.song.trackCount;
  const size_t slots = static_cast<size_t>(count) * MIX_RING_BLOCKS;
  mix.mixes.reset(static_cast<float*>(std::calloc(slots * BLOCK_SAMPLES, sizeof(float))));
  mix.sends.reset(
      static_cast<float*>(std::calloc(slots * SEND_BUSES * BLOCK_FRAMES, sizeof(float))));
  if (!mix.mixes || !mix.sends) throw std::bad_alloc();
  mix.sendMasks.assign(slots, 0);
  refreshRoutes(r);
}

void refreshRoutes(const RenderView& r) {
  MixState& mix = r.mix;
  const int count = r.song.song.trackCount;
  for (int t = 0; t < count; ++t) {
    mix.routes[t] = busRoutes(r.instruments[t]);
    const bool master = r.song.hasMaster() && t == r.song.song.masterTrack;
    r.instruments[t].mixInput = master ? mix.masterInput : ZeroSignal();
    r.instruments[t].sends = &mix.busInputs[t][0][0];
  }
}

void readBuses(const RenderView& r, int t, int32_t block) {
  MixState& mix = r.mix;
  const uint8_t reads = mix.routes[t].reads;
  if (reads == 0) return;
  std::memset(mix.busInputs[t], 0, sizeof(mix.busInputs[t]));
  if (block > 0) sumSends(r, block - 1, reads, &mix.busInputs[t][0][0]);
}

void sumSends(const RenderView& r, int32_t block, uint8_t buses, float* out) {
  for (int b = 0; b < SEND_BUSES; ++b) {
    if (!(buses & (1u << b))) continue;
    float* dst = out + b * BLOCK_FRAMES;
    forEachInMixOrder(r, [&](int w) { addBus(r.mix, w, block, b, dst); });
  }
}

void mixMasterInput(const RenderView& r, int32_t block) {
  MixState& mix = r.mix;
  if (!r.song.hasMaster()) return;
  const int master = r.song.song.masterTrack;
  alignas(16) float sum[BLOCK_SAMPLES] = {};
  if (block > 0) {
    for (int t = 0; t < r.song.song.trackCount; ++t) {
      if (t == master || (mix.mutedTracks >> t & 1u)) continue;
      const float* trackMix = mix.trackMix(t, block - 1);
      for (int k = 0; k < BLOCK_SAMPLES; ++k) {
        sum[k] = static_cast<float>(static_cast<double>(sum[k]) + trackMix[k]);
      }
    }
  }
  const double masterVolume = r.tracks[master].volume;
  for (int i = 0; i < BLOCK_SAMPLES; ++i) {
    mix.masterInput[i] = static_cast<float>(static_cast<double>(sum[i]) * masterVolume);
  }
}

void renderTrack(const RenderView& r, int t, int32_t block, DenormalMode denormals) {
  Track& track = r.tracks[t];
  Instrument& inst = r.instruments[t];
  MixState& mix = r.mix;
  Module* root = inst.root();
  const bool master = t == r.song.song.masterTrack;
  float* trackMix = mix.trackMix(t, block);

  std::memset(trackMix, 0, sizeof(float) * BLOCK_SAMPLES);
  // Only the buses this slot's earlier Block wrote can be non-zero.
  uint8_t& sendMask = mix.sendMask(t, block);
  for (int b = 0; b < SEND_BUSES; ++b) {
    if (sendMask & (1u << b))
      std::memset(mix.trackSends(t, b, block), 0, sizeof(float) * BLOCK_FRAMES);
  }
  sendMask = 0;
  // A master that renders no voice leaves silence as the output Block.
  if (master) mix.finalOutput = ZeroSignal();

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
      addSends(r, t, block, *root, sendCtx);
    }

    // A whole number of vectors; the voice's output is never the track's mix.
#pragma GCC ivdep
    for (int k = 0; k < BLOCK_SAMPLES; ++k) {
      trackMix[k] = static_cast<float>(static_cast<double>(trackMix[k]) + volume * out[k]);
    }
  }

  for (int v = 0; v < MAX_VOICES; ++v) {
    track.voiceOnset[v] = false;
    track.voiceRestart[v] = false;
  }
}

void finishOutput(const RenderView& r) {
  MixState& mix = r.mix;
  const float* out = mix.finalOutput ? mix.finalOutput : ZeroSignal();
  std::memcpy(mix.mixBlock, out, sizeof(mix.mixBlock));
}

}  // namespace corv
