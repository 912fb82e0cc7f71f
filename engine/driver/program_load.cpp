/*
 * Loads a program's carried song and turns each way loading can fail into a process exit instead
 * of a returned error.
 */
#include "engine/driver/program_load.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/fatal.h"
#include "engine/driver/render_driver.h"

namespace corv {

std::unique_ptr<Engine> loadProgramSong(const char* program, std::span<const uint8_t> stream,
                                        LoadOptions options) {
  // Replaces any onDataFault the caller passed with the programs' own answer to a data fault.
  options.onDataFault = exitOnDataFault();
  auto engine = loadSong(stream, options);
  if (engine) return std::move(*engine);
  if (engine.status().code() == StatusCode::BadFormat) fatalDataError(EXIT_BAD_FORMAT);
  std::fprintf(stderr, "%s: the carried song cannot be loaded: %s\n", program,
               engine.status().toString().c_str());
  std::fflush(stderr);
  std::exit(EXIT_FAILURE);
}

}  // namespace corv
