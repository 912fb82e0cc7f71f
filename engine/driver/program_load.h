// How the renderer and the player load their song: the one place that decides what each way of
// failing to load does to the program, so that no failure ends it as an uncaught exception.
// Threading: the program's main thread, before anything renders.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/engine.h"

namespace corv {

// The Engine of `stream`, loaded with `options` and the programs' answer to a data fault
// (exitOnDataFault). Returns only with an Engine. An instrument format byte other than 2 ends the
// process with status -1, silently, as the programs' data faults do; any other failure (a damaged
// stream, the loading budget, memory) prints "<program>: the carried song cannot be loaded: ..."
// on standard error and ends it with EXIT_FAILURE.
std::unique_ptr<Engine> loadProgramSong(const char* program, std::span<const uint8_t> stream,
                                        LoadOptions options = {});

}  // namespace corv
