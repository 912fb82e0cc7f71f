// The Module graph of one track, its loading from the stream, initialisation and automation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/status.h"
#include "engine/modules/data_fault.h"
#include "engine/modules/kinds.h"
#include "engine/modules/module.h"
#include "engine/song/song.h"

namespace corv {

struct ParamDesc;
struct InstrumentDesc;

struct Instrument {
  int32_t moduleCount = 0;
  std::vector<std::unique_ptr<Module>> modules;  // moduleCount entries; modules[0] is the root
  int32_t stamp = 0;
  const float* mixInput = nullptr;  // 300 floats
  const float* sends = nullptr;     // 8 x 150 floats
  DataFaultSink* faults = nullptr;  // where its Modules report data faults (pre-renders included)

  Module* root() const { return moduleCount > 0 ? modules[0].get() : nullptr; }
};

// Stores raw and key/low/high of each row in the Module's slots and sets value = (raw + min) x
// scale (the sum wraps in 32 bits, the product is rounded to float).
void setParameters(Module& m, const std::vector<ParamDesc>& params);
// The same for row k alone (a live change of one parameter).
void setParameter(Module& m, int k, const ParamDesc& p);

// Builds a decoded instrument record: stamp 0, every Module created, parameterised and initialised
// (first = true), links set (0 or beyond the count = unconnected), then for each Sampler its
// pre-render followed by a re-initialisation of every Module (first = false).
// With prepare = false only the graph and parameters are built. An error for a record of more
// than MAX_MODULES Modules (InvalidData) or an allocation that fails (OutOfMemory); `inst` is then
// left half built, to be discarded.
Status loadInstrument(Instrument& inst, const InstrumentDesc& desc, int32_t loadingVoiceCount,
                      bool prepare = true);

// Clears the state area unless the kind keeps state and `first` is false, clears the gate
// detectors and runs the kind-specific initialisation.
void initModule(Module& m, bool first, const InitContext& ic);

// Sets every automatable parameter whose key equals `key` from the lane value x in 0..1.
void applyAutomation(Module& m, int32_t key, float x);

}  // namespace corv
