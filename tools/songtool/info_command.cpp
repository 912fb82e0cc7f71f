// songtool info: the summary of a song (song_info.h) and what loading it will take.
#include <cstdlib>

#include "engine/base/status.h"
#include "engine/load_budget.h"
#include "engine/song/stream_codec.h"
#include "tools/songtool/carried_song.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/input_kind.h"
#include "tools/songtool/song_info.h"
#include "tools/songtool/song_input.h"

namespace corv::songtool {
namespace {

// Rounds memory up to whole MiB: 1 byte shows as 1 MiB, exactly 2^20 bytes as 1, and 2^20+1 bytes
// as 2.
std::string loadEstimateText(const LoadEstimate& e) {
  const uint64_t mib = uint64_t{1} << 20;
  return "loading: " + std::to_string((e.memoryBytes + mib - 1) / mib) + " MiB, " +
         std::to_string(e.wavetableBuilds) + " PadWavetable builds, " +
         std::to_string(e.prerenders) + " Sampler pre-renders (" +
         std::to_string(e.prerenderEvaluations) + " Module evaluations at most)\n";
}

}  // namespace

// Loads the input, decodes its bytes into a song, and prints the summary followed by the load
// estimate. Load or decode failures return EXIT_FAILURE.
int infoCommand(const std::string& input, std::ostream& out, std::ostream& err,
                const SongOptions& options) {
  auto in = loadInput(input, err, options);
  if (!in) return EXIT_FAILURE;
  auto song = decodeSong(in->bytes);
  if (!song) {
    // The path and the status text may quote raw bytes, so the message is escaped before it
    // reaches the terminal.
    err << escapeControlBytes(input + ": not a valid stream: " + song.status().toString()) << "\n";
    return EXIT_FAILURE;
  }
  // Names come only from a compiled input. Otherwise SongNames stays default-constructed.
  SongNames names;
  if (in->compiled) {
    names.tracks = in->compiled->trackNames;
    names.patterns = in->compiled->patternNames;
    names.tables = in->compiled->tableNames;
    names.positionPatterns = in->compiled->positionPatterns;
  }
  // The song counts as the carried one if either its bytes or its source path identify it as
  // carried.
  out << songInfo(*song, names, in->bytes.size(),
                  isCarriedSong(in->bytes) || isCarriedSongSource(input))
      << loadEstimateText(estimateLoad(*song));
  return EXIT_SUCCESS;
}

}  // namespace corv::songtool
