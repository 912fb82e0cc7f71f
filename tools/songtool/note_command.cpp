/*
 * Checks the note and the lengths, opens a live session, and validates the track through the
 * selection's solo check. It then holds the note for the length, releases it and renders the tail,
 * appending every Block's output to one mix. The mix is played from a stored copy, or written as
 * raw floats or WAV. The level report follows unless writing fails.
 */
#include "tools/songtool/note_command.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/fatal.h"
#include "engine/driver/render_driver.h"
#include "engine/live/live_session.h"
#include "io/output_file.h"
#include "io/wav_writer.h"
#include "tools/analysis/level_report.h"
#include "tools/songtool/cells.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/render_command.h"
#include "tools/songtool/section.h"
#include "tools/songtool/signal_watcher.h"
#include "tools/songtool/song_input.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {
namespace {

// Rounds up, so a length that ends partway through a Block still renders that Block; zero seconds
// gives zero Blocks.
int64_t blocksOf(double seconds) {
  return static_cast<int64_t>(std::ceil(seconds * SAMPLE_RATE / BLOCK_FRAMES));
}

// The stream plays a render kept whole: the stored values of every Block.
class StoredSource final : public RenderSource {
 public:
  explicit StoredSource(std::vector<float> stored) : stored_(std::move(stored)) {}
  int32_t blocksRendered() const override {
    return static_cast<int32_t>(stored_.size() / BLOCK_SAMPLES);
  }
  const float* renderStore() const override { return stored_.data(); }

 private:
  std::vector<float> stored_;
};

int play(const std::vector<float>& mix, const AudioStream::DeviceFactory& device,
         std::ostream& err) {
  SignalWatcher signals;
  std::vector<float> stored(mix.size());
  // Each sample is converted to the value the store would hold before the stream reads it.
  for (size_t i = 0; i < mix.size(); ++i) stored[i] = storedSampleValue(mix[i]);
  StoredSource source(std::move(stored));
  // The stream's length is every rendered frame, with no pre-roll, because the whole render exists
  // before playing starts.
  AudioStream stream(source, source.blocksRendered() * BLOCK_FRAMES, 0);
  if (Status started = stream.startAudio(device); !started.ok()) {
    err << "songtool: " << started.toString() << "\n";
    return EXIT_FAILURE;
  }
  // Ctrl-C stops the stream; the handler is set only after the device opened, so a failed start
  // returns without it.
  signals.start([&stream] { stream.stop(); });
  stream.startPlayback();
  stream.waitUntilPlayedOut();
  signals.finish();
  if (signals.interrupted()) {
    err << "stopped\n";
    return EXIT_INTERRUPTED;
  }
  return EXIT_SUCCESS;
}

}  // namespace

int noteCommand(const std::string& input, const NoteRequest& request,
                const AudioStream::DeviceFactory& device, std::ostream& err) {
  const auto note = parseNoteCell(request.note);
  if (!note || *note < 1 || *note > 96) {
    err << "songtool: note " << request.note
        << ": not a note from C-0 to B-7 (as in songs: C-4, F#3, bb2)\n";
    return EXIT_USAGE;
  }
  // The negated tests reject NaN too; a tail of 0 is allowed but a length of 0 is not, and 590
  // plus 20 seconds is refused.
  if (!(request.lengthSeconds > 0) || !(request.tailSeconds >= 0) ||
      request.lengthSeconds + request.tailSeconds > 600) {
    err << "songtool: --length must be above 0 and --length plus --tail at most 600 seconds\n";
    return EXIT_USAGE;
  }
  auto in = loadInput(input, err, SongOptions{});
  if (!in) return EXIT_FAILURE;
  SongLabels labels;
  if (in->compiled) {
    labels.tracks = in->compiled->trackNames;
    labels.modules = in->compiled->moduleNames;
  }
  LiveOptions options;
  options.workerCount = request.workers;
  auto opened = LiveSession::open(in->bytes, labels, options);
  if (!opened) {
    err << input << ": the loader rejects the stream: " << opened.status().toString() << "\n";
    if (opened.status().code() == StatusCode::BadFormat) fatalDataError(EXIT_BAD_FORMAT);
    return EXIT_FAILURE;
  }
  LiveSession& session = **opened;
  const SongDescription song = *session.song();
  std::vector<std::string> names;
  for (size_t t = 0; t < song.tracks.size(); ++t) {
    names.push_back(trackName(*in, static_cast<int>(t)));
  }

  // The track is passed as the only solo, so the selection rejects a name or index the song lacks.
  const auto muted =
      resolveTrackSelection(in->bytes, names, TrackSelection{{request.track}, {}, request.dry});
  if (!muted) {
    // The solo's own words name the option; this command takes the track as an argument.
    const std::string error = muted.status().toString();
    // Everything before the first ": " is replaced by "track <argument>"; with no such separator,
    // the whole message follows.
    const size_t colon = error.find(": ");
    err << "songtool: track " << request.track
        << (colon == std::string::npos ? ": " + error : error.substr(colon)) << "\n";
    return EXIT_USAGE;
  }
  int track = -1;
  for (size_t t = 0; t < names.size(); ++t) {
    if (names[t] == request.track) track = static_cast<int>(t);
  }
  // At most three characters are parsed; for example, "12" gives track 12.
  if (track < 0) track = std::stoi(request.track.substr(0, 3));  // an index, checked by the solo
  session.setMutedTracks(*muted);
  if (Status s = session.noteOn(track, *note, request.velocity); !s.ok()) {
    err << "songtool: " << s.message() << "\n";
    return EXIT_USAGE;
  }

  std::vector<float> mix;
  auto keep = [&mix](const LiveBlock& b) {
    mix.insert(mix.end(), b.output, b.output + BLOCK_SAMPLES);
  };
  session.render(static_cast<int>(blocksOf(request.lengthSeconds)), keep);
  // The release comes between the two renders, so the release and the effects ring in the tail.
  session.noteOff(track, *note);
  session.render(static_cast<int>(blocksOf(request.tailSeconds)), keep);
  // Faults are printed but leave the exit status unchanged.
  for (const LiveFault& f : session.takeFaults()) err << "songtool: " << f.message << "\n";

  int status = EXIT_SUCCESS;
  if (request.output.empty()) {
    status = play(mix, device, err);
  } else {
    // Raw floats only for a name ending exactly in lowercase .f32 with something before it; any
    // other name gets a WAV.
    const bool raw = request.output.size() > 4 &&
                     request.output.compare(request.output.size() - 4, 4, ".f32") == 0;
    const Status written = raw ? io::writeOutputFile(request.output, {f32Bytes(mix)})
                               : writeWav(request.output, storedPcm(mix));
    if (!written.ok()) {
      err << "songtool: " << written.toString() << "\n";
      return EXIT_FAILURE;
    }
  }
  const std::vector<int16_t> pcm = storedPcm(mix);
  analysis::LevelMeter meter;
  // The meter sees both the floats and their 16-bit conversion; the count is frames, two samples
  // each.
  meter.add(mix.data(), pcm.data(), static_cast<int64_t>(pcm.size() / 2));
  err << analysis::formatReport(meter.report());
  return status;
}

}  // namespace corv::songtool
