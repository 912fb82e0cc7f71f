// songtool render: the song, the section asked for, then the outputs (the render, stems, picture)
// and the level report.
#include <signal.h>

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
#include "engine/base/status.h"
#include "engine/driver/render_driver.h"
#include "engine/song/stream_codec.h"
#include "io/file_identity.h"
#include "io/wav_writer.h"
#include "tools/analysis/level_report.h"
#include "tools/analysis/progress_bar.h"
#include "tools/analysis/render_picture.h"
#include "tools/analysis/stems.h"
#include "tools/songtool/carried_song.h"
#include "tools/songtool/command_outputs.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/file_io.h"
#include "tools/songtool/input_kind.h"
#include "tools/songtool/render_song.h"
#include "tools/songtool/signal_watcher.h"
#include "tools/songtool/song_input.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {
namespace {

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
  // Every stem file claimed among the command's outputs, then made (with the directory): the
  // claim's error, or the writer's (the analysis layer throws std::runtime_error) as an Io error.
  static Result<std::unique_ptr<StemTap>> make(const SongDescription& song, const LoadedInput& in,
                                               const std::string& dir, CommandOutputs& outputs) {
    std::unique_ptr<StemTap> tap(new StemTap());
    for (int t = 0; t < static_cast<int>(song.tracks.size()); ++t) {
      if (t == static_cast<int8_t>(song.masterTrack)) continue;
      tap->tracks_.push_back({t, trackName(in, t)});
      tap->indexes_.push_back(t);
    }
    for (const std::string& file : analysis::StemWriter::fileNames(dir, tap->tracks_)) {
      if (Status claimed = outputs.claim(file, "--stems"); !claimed.ok()) return claimed;
    }
    try {
      tap->writer_ = std::make_unique<analysis::StemWriter>(dir, tap->tracks_);
    } catch (const std::runtime_error& e) {
      return Status::io(e.what());
    }
    return tap;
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

  analysis::StemWriter& writer() { return *writer_; }

 private:
  StemTap() = default;

  std::vector<analysis::StemTrack> tracks_;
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
    out.push_back(
        {m.frame, std::to_string(m.orderPos) + " " +
                      positionPatterns(in, m.orderPos, e.song.song.orderList[m.orderPos])});
  }
  return out;
}

// The render in the requested format: a WAV's header and samples, or the raw floats.
Status writeRender(const RenderRequest& r, const std::vector<float>& samples,
                   const std::vector<int16_t>& pcm, io::OutputFile& out) {
  if (r.format == RenderFormat::Wav) {
    const std::vector<uint8_t> header = wavHeader(static_cast<uint32_t>(pcm.size() * 2));
    return out.write({header, wavSampleBytes(pcm)});
  }
  const std::vector<uint8_t> bytes = f32Bytes(samples);
  return out.write({bytes});
}

// Thrown from a render's callback when Ctrl-C or SIGTERM came: the command unwinds, and every
// output it opened removes what it made.
struct Interrupted {};

// SIGPIPE ignored while a render runs: a reader of a piped render that goes away makes the write
// fail (and the command clean up) instead of ending the process on the spot.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoredSigpipe() { sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace

RenderResult renderLoadedSong(const LoadedInput& in, const std::string& title,
                              const RenderRequest& request, CommandOutputs& outputs,
                              io::OutputFile* renderFile, io::OutputFile* pngFile,
                              const RenderControl& control) {
  RenderResult result;
  const auto fail = [&result](const std::string& error) {
    result.outcome = RenderOutcome::Failed;
    result.message = error;
    return result;
  };
  const auto failed = [&fail](const Status& status) { return fail(status.toString()); };
  const auto interrupted = [&control] { return control.interrupted && control.interrupted(); };
  // The stems, too, before the engine is built: their names come from the song.
  std::unique_ptr<StemTap> stems;
  const auto song = decodeSong(in.bytes);
  if (!request.stemsDir.empty() && song) {  // else the loader says what is wrong, below
    auto tap = StemTap::make(*song, in, request.stemsDir, outputs);
    if (!tap) return failed(tap.status());
    stems = std::move(*tap);
  }
  LoadOptions options;
  options.workerCount = request.workers;
  options.budget = request.budget;
  options.onDataFault = control.onDataFault;
  auto loaded = loadSong(in.bytes, options);
  if (!loaded) {
    result.outcome = loaded.status().code() == StatusCode::BadFormat ? RenderOutcome::RejectedFormat
                                                                     : RenderOutcome::Rejected;
    result.message = title + ": the loader rejects the stream: " + loaded.status().toString();
    return result;
  }
  const std::unique_ptr<Engine> engine = std::move(*loaded);

  const Section section = sectionFor(request, in.bytes);
  if (Status fits = checkSection(*song, section); !fits.ok()) return failed(fits);
  const auto muted = resolveTrackSelection(*engine, trackNames(in, *engine), request.selection);
  if (!muted) return failed(muted.status());
  engine->mix.mutedTracks = *muted;

  std::vector<float> samples;
  std::vector<PositionMark> marks;
  std::optional<BackgroundMeter> meter;      // the runs' meter; stems are measured after the render
  SectionPlayer estimate(*engine, section);  // only for the length the bar shows
  analysis::ProgressBar bar =
      control.progressBar
          ? analysis::ProgressBar::forStderr(estimate.expectedBlocks() * BLOCK_FRAMES)
          : analysis::ProgressBar(stderr, false, 0);
  const auto stopIfInterrupted = [&] {
    if (interrupted()) throw Interrupted{};
  };
  try {
    if (stems) {
      // Stems read every track's mix after each Block.
      int64_t frames = 0;
      samples = renderSection(
          *engine, section,
          [&](const Engine& e) {
            stems->add(e);
            bar.update(frames += BLOCK_FRAMES);
            stopIfInterrupted();
          },
          &marks);
    } else {
      meter.emplace();
      samples = renderSectionInRuns(
          *engine, section,
          [&](int64_t blocks, std::span<const float> run) {
            meter->add(run);
            bar.update(blocks * BLOCK_FRAMES);
            stopIfInterrupted();
          },
          &marks);
    }
    bar.finish();
  } catch (const Interrupted&) {
    bar.finish();
    result.outcome = RenderOutcome::Interrupted;
    return result;
  } catch (const std::runtime_error& e) {
    return fail(e.what());
  }

  const std::vector<int16_t> pcm = storedPcm(samples);
  std::vector<uint8_t> png;
  if (pngFile != nullptr) {
    analysis::PictureInput picture;
    picture.pcm = pcm.data();
    picture.frames = static_cast<int64_t>(pcm.size() / 2);
    picture.markers = pictureMarkers(*engine, in, marks);
    picture.title = title;
    png = analysis::renderPicture(picture);
  }
  // Files first, then what goes straight to a pipe or a device, then every file into place: a
  // failure anywhere leaves no new file.
  // The stem writer (tools/analysis) throws std::runtime_error where the outputs return a Status.
  try {
    const auto writeFiles = [&](bool direct) -> Status {
      if (renderFile != nullptr && renderFile->direct() == direct) {
        if (Status written = writeRender(request, samples, pcm, *renderFile); !written.ok())
          return written;
      }
      if (pngFile != nullptr && pngFile->direct() == direct) return pngFile->write({png});
      return {};
    };
    if (Status written = writeFiles(false); !written.ok()) return failed(written);
    if (stems) stems->writer().finish();
    if (Status written = writeFiles(true); !written.ok()) return failed(written);
    if (interrupted()) {
      result.outcome = RenderOutcome::Interrupted;
      return result;
    }
    if (stems) stems->writer().place();
    if (Status committed = outputs.commitAll(); !committed.ok()) return failed(committed);
  } catch (const std::runtime_error& e) {
    return fail(e.what());
  }

  if (meter) {
    result.report = meter->report();
  } else {
    analysis::LevelMeter whole;
    whole.add(samples.data(), pcm.data(), static_cast<int64_t>(pcm.size() / 2));
    result.report = whole.report();
  }
  return result;
}

int renderCommand(const std::string& input, const RenderRequest& request, const std::string& output,
                  std::ostream& out, std::ostream& err) {
  const auto fail = [&err](const std::string& error) {
    err << escapeControlBytes("songtool: " + error) << "\n";
    return EXIT_FAILURE;
  };
  // Before any thread starts (the engine's workers, the meter), so that all of them leave the
  // signals to the watcher; a stopped render leaves no output, as a failed one.
  SignalWatcher signals;
  signals.start();
  const IgnoredSigpipe sigpipe;
  // Every output is checked, and made ready, before any work.
  CommandOutputs outputs(input);
  const auto opened = outputs.open(output, "-o");
  if (!opened) return fail(opened.status().toString());
  io::OutputFile* renderFile = *opened;
  io::OutputFile* pngFile = nullptr;
  if (!request.pngFile.empty()) {
    const auto png = outputs.open(request.pngFile, "--png");
    if (!png) return fail(png.status().toString());
    pngFile = *png;
  }
  // The render on standard output leaves the JSON report no room there: it takes the text
  // report's place on standard error.
  const bool jsonToErr = request.json && io::isStandardOutput(output);

  auto in = loadInput(input, err, SongOptions{});
  if (!in) return EXIT_FAILURE;
  RenderControl control;
  control.interrupted = [&signals] { return signals.interrupted(); };
  control.onDataFault = exitOnDataFault();
  const RenderResult result =
      renderLoadedSong(*in, input, request, outputs, renderFile, pngFile, control);
  switch (result.outcome) {
    case RenderOutcome::Done:
      break;
    case RenderOutcome::Failed:
      return fail(result.message);
    case RenderOutcome::Interrupted:
      err << "stopped\n";
      return EXIT_INTERRUPTED;
    case RenderOutcome::Rejected:
    case RenderOutcome::RejectedFormat:
      err << result.message << "\n";
      err.flush();
      if (result.outcome == RenderOutcome::RejectedFormat) {
        // The exit runs no destructors: what the outputs made goes first.
        outputs.discardAll();
        fatalDataError(EXIT_BAD_FORMAT);
      }
      return EXIT_FAILURE;
  }
  if (jsonToErr) {
    err << analysis::reportJson(result.report);
  } else {
    err << analysis::formatReport(result.report);
    if (request.json) out << analysis::reportJson(result.report);
  }
  return EXIT_SUCCESS;
}

}  // namespace corv::songtool
