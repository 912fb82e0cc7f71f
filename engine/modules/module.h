// The Module: one node of an Instrument graph. One Module object serves every voice of its track;
// kinds keep Block-to-Block state per voice index (0..15) in `state` (cleared by initModule unless
// the kind keeps state) or in `extra` (owned by the kind, never cleared by initModule).
// Threading: a Module is touched only by the thread rendering its track (or the loading thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/base/constants.h"

namespace corv {

struct VoiceContext;

// One row of a kind's parameter description. A table ends at the first row whose scale is 0.
struct ParamSpec {
  float scale;
  int32_t min;
  int32_t max;
  int32_t automatable;  // only the lowest byte is tested
};

struct ParamSlot {
  int32_t high = 0;  // automation range, 16-bit stream values
  int32_t low = 0;
  int32_t key = 0;  // automation key, zigzag-decoded
  int32_t raw = 0;
  float value = 0.0f;
};

// Edge detector on a gate signal, one per voice index in every Module.
struct GateDetector {
  float last = 0.0f;
  // 0 no edge, 1 rising, 2 falling.
  int step(float x) {
    constexpr float low = 0.00009f;
    constexpr float high = 0.00011f;
    int result = 0;
    if (last <= low && x > high) {
      result = 1;
    } else if (last > high && x <= low) {
      result = 2;
    }
    last = x;
    return result;
  }
};

// Kind-owned storage that survives every initModule (large buffers, FFT plans and the like).
struct ModuleExtra {
  virtual ~ModuleExtra() = default;
};

constexpr int MAX_PARAMS = 64;
constexpr int MAX_INPUTS = 16;
constexpr int STATE_WORDS = 1104;
constexpr int STATE_BYTES = STATE_WORDS * 4;

struct Module {
  ParamSlot params[MAX_PARAMS];
  uint32_t kind = 0;
  alignas(16) float output[BLOCK_SAMPLES] = {};
  int32_t stamp = 0;
  Module* inputs[MAX_INPUTS] = {};
  const VoiceContext* context = nullptr;
  GateDetector gates[MAX_VOICES];
  alignas(16) unsigned char state[STATE_BYTES] = {};
  std::unique_ptr<ModuleExtra> extra;

  // The current value of a named parameter: the parameter enum of the kind's descriptor.
  template <class P>
  requires std::is_enum_v<P>
  float param(P k) const { return params[static_cast<int>(k)].value; }

  // The kind-specific state area viewed as the kind's own plain record.
  template <class T>
  T& stateAs() {
    static_assert(sizeof(T) <= STATE_BYTES, "kind state exceeds the Module state area");
    static_assert(std::is_trivially_copyable_v<T>, "kind state must be a plain record");
    static_assert(alignof(T) <= 16, "kind state alignment");
    return *reinterpret_cast<T*>(state);
  }

  // The kind-owned extra storage, created on first use.
  template <class T>
  T& extraAs() {
    if (!extra) extra = std::make_unique<T>();
    return static_cast<T&>(*extra);
  }

  // A zeroed float buffer owned by the Module, identified by `slot`. The first call allocates it;
  // later calls with the same slot zero and return the same memory, so a re-initialisation never
  // allocates again.
  float* zeroedBuffer(size_t slot, size_t count) {
    if (slot >= buffers_.size()) buffers_.resize(slot + 1);
    Buffer& b = buffers_[slot];
    if (!b.data || b.count != count) {
      b.data = std::make_unique<float[]>(count);
      b.count = count;
    } else {
      std::memset(b.data.get(), 0, count * sizeof(float));
    }
    return b.data.get();
  }
  // The buffer of `slot` if it exists, else nullptr.
  float* existingBuffer(size_t slot) const {
    return slot < buffers_.size() ? buffers_[slot].data.get() : nullptr;
  }
  // Slots that have been used, and the floats of a slot's buffer (0 for one never made).
  size_t bufferSlots() const { return buffers_.size(); }
  size_t bufferLength(size_t slot) const {
    return slot < buffers_.size() ? buffers_[slot].count : 0;
  }

 private:
  struct Buffer {
    std::unique_ptr<float[]> data;
    size_t count = 0;
  };
  std::vector<Buffer> buffers_;
};

}  // namespace corv
