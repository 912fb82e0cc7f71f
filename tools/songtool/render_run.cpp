// songtool render: the song, the section asked for, then the outputs (the render, stems, picture)
// and the level report.
#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "engine/base/fatal.h"
#include "engine/driver/render_driver.h"
#include "engine/base/status.h"
#include "engine/song/embedded_song.h"
#include "engine/song/stream_codec.h"
#include "io/wav_writer.h"
#include "tools/analysis/level_report.h"
#include "tools/analysis/progress_bar.h"
#include "tools/analysis/render_picture.h"
#include "tools/analysis/stems.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/file_io.h"
#include "tools/songtool/song_input.h"

namespace corv::songtool {
namespace {

bool isCarriedSong(const std::vector<uint8_t>& bytes) {
  const std::span<const uint8_t> carried = embeddedSong();
  return std::equal(bytes.begin(), bytes.end(), carried.begin(), carried.end());
}

Section sectionFor(const RenderRequest& r, const std::vector<uint8_t>& bytes) {
  Section s = r.section;
  const bool blocks = r.length == RenderLength::Blocks ||
                      (r.length == RenderLength::Default && isCarriedSong(bytes));
  s.bounded = !blocks;
  s.blocks = r.blocks;
  return s;
}

// Stems of the tracks that feed the master, in track order; a muted track's stem is silence.
class StemTap {
 public:
  StemTap(const Engine& e, const LoadedInput& in, const std::string& dir) {
    std::vector<analysis::StemTrack> tracks;
    for (int t = 0; t < e.song.song.trackCount; ++t) {
      if (t == e.song.song.masterTrack) continue;
      tracks.push_back({t, trackName(in, t)});
      indexes_.push_back(t);
    }
    writer_ = std::make_unique<analysis::StemWriter>(dir, tracks);
  }

  void add(const Engine& e) {
    std::vector<const float*> mixes;
    for (int t : indexes_)
      mixes.push_back((e.mix.mutedTracks >> t & 1u) ? silence_
                                                    : e.mix.trackMix(t, e.blocksDone - 1));
    // The output's 16-bit Block, exactly as the render stores it.
    const std::vector<float> block(e.mix.mixBlock, e.mix.mixBlock + BLOCK_SAMPLES);
    const std::vector<int16_t> pcm = storedPcm(block);
    writer_->addBlock(mixes, pcm.data(), BLOCK_FRAMES);
  }

  void commit() { writer_->commit(); }

 private:
  std::vector<int> indexes_;
  std::unique_ptr<analysis::StemWriter> writer_;
  const float silence_[BLOCK_SAMPLES] = {};
};

// The level meter on a thread of its own, fed each run as it is rendered: the render keeps every
// core busy while it runs, so measuring alongside costs no wall time after it. The runs are
// measured in order, in the default rounding mode, exactly as one meter over the whole render.
class BackgroundMeter {
 public:
  BackgroundMeter() : thread_([this] { measure(); }) {}
  ~BackgroundMeter() { stop(); }
  BackgroundMeter(const BackgroundMeter&) = delete;
  BackgroundMeter& operator=(const BackgroundMeter&) = delete;

  void add(std::span<const float> run) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      runs_.emplace_back(run.begin(), run.end());
    }
    ready_.notify_one();
  }

  // Waits for every run added so far to be measured.
  analysis::LevelReport report() {
    stop();
    return meter_.report();
  }

 private:
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void measure() {
    std::fesetround(FE_TONEAREST);
    for (;;) {
      std::vector<float> run;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_ || !runs_.empty(); });
        if (runs_.empty()) return;
        run = std::move(runs_.front());
        runs_.pop_front();
      }
      const std::vector<int16_t> pcm = storedPcm(run);
      meter_.add(run.data(), pcm.data(), static_cast<int64_t>(pcm.size() / 2));
    }
  }

  analysis::LevelMeter meter_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::vector<float>> runs_;
  bool done_ = false;
  std::thread thread_;  // last: starts once everything it uses exists
};

std::vector<analysis::PictureMarker> pictureMarkers(const Engine& e, const LoadedInput& in,
                                                    const std::vector<PositionMark>& marks) {
  std::vector<analysis::PictureMarker> out;
  for (const PositionMark& m : marks) {
    out.push_back({m.frame, std::to_string(m.orderPos) + " " +
                                patternName(in, e.song.song.orderList[m.orderPos])});
  }
  return out;
}

bool writeOutput(const RenderRequest& r, const std::vector<float>& samples,
                 const std::vector<int16_t>& pcm, const std::string& output, std::string& error) {
  if (r.format == RenderFormat::Wav) {
    return writeWav(output, pcm, error);
  }
  const std::vector<uint8_t> bytes = f32Bytes(samples);
  return writeOutputFile(output, {bytes}, error);
}

}  // namespace

int renderCommand(const std::string& input, const RenderRequest& request, const std::string& output,
                  std::ostream& out, std::ostream& err) {
  auto in = loadInput(input, err, SongOptions{});
  if (!in) return EXIT_FAILURE;
  std::unique_ptr<Engine> engine;
  try {
    LoadOptions options;
    options.workerCount = request.workers;
    options.budget = request.budget;
    options.onDataFault = exitOnDataFault();
    engine = loadSong(in->bytes, options);
  } catch (const StatusError& e) {
    err << input << ": the loader rejects the stream: " << e.status().toString() << "\n";
    err.flush();
    if (e.status().code() == StatusCode::BadFormat) fatalDataError(EXIT_BAD_FORMAT);
    return EXIT_FAILURE;
  }

  const Section section = sectionFor(request, in->bytes);
  const SongDescription song = decodeSong(in->bytes);
  std::string error = checkSection(song, section);
  std::vector<std::string> names;
  for (int t = 0; t < engine->song.song.trackCount; ++t) names.push_back(trackName(*in, t));
  if (error.empty()) {
    engine->mix.mutedTracks = mutedTracksFor(song, names, request.solo, request.mute, &error);
  }
  if (!error.empty()) {
    err << "songtool: " << error << "\n";
    return EXIT_FAILURE;
  }

  std::vector<float> samples;
  std::vector<PositionMark> marks;
  std::optional<BackgroundMeter> meter;  // the runs' meter; stems are measured after the render
  try {
    std::optional<StemTap> stems;
    if (!request.stemsDir.empty()) stems.emplace(*engine, *in, request.stemsDir);
    SectionPlayer estimate(*engine, section);  // only for the length the bar shows
    analysis::ProgressBar bar =
        analysis::ProgressBar::forStderr(estimate.expectedBlocks() * BLOCK_FRAMES);
    if (stems) {
      // Stems read every track's mix after each Block.
      int64_t frames = 0;
      samples = renderSection(
          *engine, section,
          [&](const Engine& e) {
            stems->add(e);
            bar.update(frames += BLOCK_FRAMES);
          },
          &marks);
    } else {
      meter.emplace();
      samples = renderSectionInRuns(
          *engine, section,
          [&](int64_t blocks, std::span<const float> run) {
            meter->add(run);
            bar.update(blocks * BLOCK_FRAMES);
          },
          &marks);
    }
    bar.finish();
    if (stems) stems->commit();
  } catch (const std::runtime_error& e) {
    err << "songtool: " << e.what() << "\n";
    return EXIT_FAILURE;
  }

  const std::vector<int16_t> pcm = storedPcm(samples);
  if (!writeOutput(request, samples, pcm, output, error)) {
    err << "songtool: " << error << "\n";
    return EXIT_FAILURE;
  }
  if (!request.pngFile.empty()) {
    analysis::PictureInput picture;
    picture.pcm = pcm.data();
    picture.frames = static_cast<int64_t>(pcm.size() / 2);
    picture.markers = pictureMarkers(*engine, *in, marks);
    picture.title = input;
    const std::vector<uint8_t> png = analysis::renderPicture(picture);
    if (!writeOutputFile(request.pngFile, {png}, error)) {
      err << "songtool: " << error << "\n";
      return EXIT_FAILURE;
    }
  }

  analysis::LevelReport report;
  if (meter) {
    report = meter->report();
  } else {
    analysis::LevelMeter whole;
    whole.add(samples.data(), pcm.data(), static_cast<int64_t>(pcm.size() / 2));
    report = whole.report();
  }
  err << analysis::formatReport(report);
  if (request.json) out << analysis::reportJson(report);
  return EXIT_SUCCESS;
}

}  // namespace corv::songtool
