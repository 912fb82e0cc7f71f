// The data faults a song can hold that only show while it plays: a Module that meets one reports
// it to the sink of its voice's context and outputs silence for the Block. Who built the engine
// decides what a fault means: the programs end the process with the fault's exit status, a live
// session tells the author and plays on.
// Threading: a sink is called from whichever thread evaluates the Module (a worker, the render
// thread or the loading thread during a Sampler's pre-render); sinks must be safe for that.
#pragma once

namespace corv {

struct Module;

enum class DataFaultKind {
  BadInstrumentFormat,  // an instrument record whose format byte is not 2 (found while loading)
  BadMathOperation,     // a Math Module whose operation is not 0 to 2
};

// The process exit status the programs end with for a fault: -1 and -20.
constexpr int exitStatusOf(DataFaultKind kind) {
  return kind == DataFaultKind::BadInstrumentFormat ? -1 : -20;
}

class DataFaultSink {
 public:
  virtual ~DataFaultSink() = default;
  virtual void report(DataFaultKind kind, const Module& module) = 0;
};

}  // namespace corv
