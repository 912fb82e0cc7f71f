/*
 * Renders a section by stepping a SectionPlayer under engine rounding, either Block by Block from
 * the engine's MixBlock or in runs through a keep callback. It turns the resulting floats into
 * file bytes or 16-bit samples, and picks the output format from an option or a file name.
 */
#include "tools/songtool/render_command.h"

#include <cctype>
#include <cstring>

#include "engine/base/fp_mode.h"
#include "engine/driver/render_driver.h"
#include "io/wav_writer.h"

namespace corv::songtool {

std::optional<RenderFormat> renderFormatFor(const std::string& output, const std::string& option) {
  if (option == "wav") return RenderFormat::Wav;
  if (option == "f32") return RenderFormat::F32;
  // The last '.' or '/' decides, so a dot in a directory does not count: "out.d/song" finds '/'
  // and gives nothing.
  const size_t dot = output.find_last_of("./");
  if (dot == std::string::npos || output[dot] != '.') return std::nullopt;
  std::string ext = output.substr(dot + 1);
  // Lowercased, so .WAV and .Raw match too.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "wav") return RenderFormat::Wav;
  if (ext == "f32" || ext == "raw") return RenderFormat::F32;
  return std::nullopt;
}

std::vector<float> renderSection(Engine& engine, const Section& section,
                                 const std::function<void(const Engine&)>& onBlock,
                                 std::vector<PositionMark>* marks) {
  // Rendering is engine arithmetic: round toward zero, as on the programs' threads.
  ScopedEngineRounding rounding;
  SectionPlayer player(engine, section);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(player.expectedBlocks()) * BLOCK_SAMPLES);
  while (player.next()) {
    // Each step leaves one Block in mixBlock; it is appended before onBlock sees the engine.
    out.insert(out.end(), engine.mix.mixBlock, engine.mix.mixBlock + BLOCK_SAMPLES);
    if (onBlock) onBlock(engine);
  }
  if (marks != nullptr) *marks = player.marks();
  return out;
}

std::vector<float> renderSectionInRuns(Engine& engine, const Section& section,
                                       const RunCallback& onRun, std::vector<PositionMark>* marks) {
  ScopedEngineRounding rounding;
  SectionPlayer player(engine, section);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(player.expectedBlocks()) * BLOCK_SAMPLES);
  const auto keep = [&out](const float* output) {
    out.insert(out.end(), output, output + BLOCK_SAMPLES);
  };
  // runStart marks where the current run begins in out, so each callback gets only that run's
  // samples; a run of 0 Blocks ends the loop.
  size_t runStart = 0;
  while (player.nextRun(keep) > 0) {
    if (onRun) onRun(player.blocksDone(), std::span<const float>(out).subspan(runStart));
    runStart = out.size();
  }
  if (marks != nullptr) *marks = player.marks();
  return out;
}

std::vector<uint8_t> f32Bytes(const std::vector<float>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &samples[i], 4);
    // Bytes are taken lowest first by shifting, so the output is little-endian on any host.
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  return bytes;
}

std::vector<int16_t> storedPcm(const std::vector<float>& samples) {
  std::vector<float> stored(samples.size());
  {
    ScopedEngineRounding rounding;  // the RenderStore conversion runs on the render thread
    for (size_t i = 0; i < samples.size(); ++i) stored[i] = storedSampleValue(samples[i]);
  }
  // Frames are sample pairs; the rounding scope closes before convertToPcm runs.
  return convertToPcm(stored.data(), static_cast<int>(samples.size() / 2));
}

}  // namespace corv::songtool
