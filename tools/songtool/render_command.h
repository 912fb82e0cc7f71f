// Renders a song stream as the programs do, to raw float32 Blocks or to a 16-bit WAV converted
// exactly as the RenderStore stores samples: a number of Blocks, or a section of the order list
// with a tail; with a level report, and optionally stems, a picture and a progress bar.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/load_budget.h"
#include "tools/songtool/section.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {

enum class RenderFormat { F32, Wav };
// Default: the carried song renders its 52,920 Blocks as the programs do, any other song one pass
// of its order list plus the tail.
enum class RenderLength { Default, Blocks, Section };

struct RenderRequest {
  int blocks = SONG_BLOCKS;
  int workers = 9;
  RenderFormat format = RenderFormat::F32;
  LoadBudget budget;
  RenderLength length = RenderLength::Default;
  Section section;           // from, to and tail; used by RenderLength::Section
  TrackSelection selection;  // --solo, --mute, --dry
  std::string stemsDir;      // empty: no stems
  std::string pngFile;       // empty: no picture
  bool json = false;         // the level report as JSON on standard output too (on standard error,
                      // in place of the text report, when the render goes to standard output)
};

// The format of `output`: `option` (--format wav or f32) when given, else told by the name's
// extension (.wav; .f32 or .raw), in any case; nothing when neither says.
std::optional<RenderFormat> renderFormatFor(const std::string& output, const std::string& option);

// The MixBlock of every Block of the section in order (Blocks x 300 floats); `onBlock` sees the
// engine after each Block. Renders on the calling thread, which is switched to round toward zero
// for the duration and restored after.
std::vector<float> renderSection(Engine& engine, const Section& section,
                                 const std::function<void(const Engine&)>& onBlock = {},
                                 std::vector<PositionMark>* marks = nullptr);

// The same Blocks and bytes, rendered in runs through the Block scheduler: the tracks run ahead on
// the calling thread and the engine's awake workers. `onRun` is told the Blocks done so far and
// the run's samples after each run (a few hundred Blocks); the engine between Blocks is not seen.
using RunCallback = std::function<void(int64_t blocks, std::span<const float> run)>;
std::vector<float> renderSectionInRuns(Engine& engine, const Section& section,
                                       const RunCallback& onRun = {},
                                       std::vector<PositionMark>* marks = nullptr);

// Rendered Blocks as the bytes of little-endian float32 values.
std::vector<uint8_t> f32Bytes(const std::vector<float>& samples);
// Rendered Blocks as the 16-bit samples the RenderStore would hold (for writeWav).
std::vector<int16_t> storedPcm(const std::vector<float>& samples);

}  // namespace corv::songtool
