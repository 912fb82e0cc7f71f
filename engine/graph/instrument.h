// The Module graph of one track, its loading from the stream, initialisation and automation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graph/kinds.h"
#include "engine/graph/module.h"

namespace corv {

class BitReader;
struct ParamDesc;
struct InstrumentDesc;

constexpr int MAX_MODULES = 255;
constexpr uint8_t INSTRUMENT_FORMAT = 2;

struct Instrument {
  int32_t moduleCount = 0;
  std::vector<std::unique_ptr<Module>> modules;  // moduleCount entries; modules[0] is the root
  int32_t stamp = 0;
  const float* mixInput = nullptr;  // 300 floats
  const float* sends = nullptr;     // 8 x 150 floats

  Module* root() const { return moduleCount > 0 ? modules[0].get() : nullptr; }
};

// Number of bits of the raw field of a row (1, 2 or 4 bytes are then read).
int paramWidth(const ParamSpec& row);

// Reads the parameter fields of one module record of kind `kind` at the reader's cursor: per row
// the raw field, and for automatable rows the zigzag key, low and high.
std::vector<ParamDesc> readParameters(uint32_t kind, BitReader& reader);

// Stores raw and key/low/high of each row in the Module's slots and sets value = (raw + min) x scale
// (the sum wraps in 32 bits, the product is rounded to float).
void setParameters(Module& m, const std::vector<ParamDesc>& params);

// Builds a decoded instrument record: stamp 0, every Module created, parameterised and initialised
// (first = true), links set (0 or beyond the count = unconnected), then for each Sampler its
// pre-render followed by a re-initialisation of every Module (first = false).
// With prepare = false only the graph and parameters are built.
void loadInstrument(Instrument& inst, const InstrumentDesc& desc, int32_t loadingVoiceCount,
                    bool prepare = true);

// Clears the state area unless the kind keeps state and `first` is false, clears the gate
// detectors and runs the kind-specific initialisation.
void initModule(Module& m, bool first, const InitContext& ic);

// Sets every automatable parameter whose key equals `key` from the lane value x in 0..1.
void applyAutomation(Module& m, int32_t key, float x);

// The pre-render stamp counter shared by all Samplers of the process: starts at 2^30.
int32_t nextPrerenderStamp();

}  // namespace corv
