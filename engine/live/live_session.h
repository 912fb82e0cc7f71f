// A live session: one song playing in an Engine that takes every edit without a restart. The song
// can be replaced by a newly compiled one (keeping voices, tails and the position wherever the
// change allows, engine/live/song_change.h), a parameter set, a note played on a track's
// instrument outside the sequence, and the transport moved; each change is applied at the start
// of the next render() call, in the order the calls were made, so a session is deterministic for
// a given sequence of changes at given Blocks. After each Block the session says where it played
// and how loud each track was. A data fault of the song is reported and the session plays on.
//
// Threading: render() is called by one thread at a time (the session's render thread); every
// other function may be called from any thread, concurrently with render(). The control functions
// do their heavy work (decoding, building Instruments, loading a fresh Engine) on the calling
// thread and only queue the result; render() applies the queue between Blocks without blocking on
// the callers. What a change displaces is freed by the next control call, not while rendering.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/status.h"
#include "engine/engine.h"
#include "engine/song/song_description.h"

namespace corv {

class SongChange;

// Names of a song's tracks and of each track's Modules, as its source gives them (the stream
// holds none). Missing names read as the index.
struct SongLabels {
  std::vector<std::string> tracks;
  std::vector<std::vector<std::string>> modules;  // [track][module]
};

struct RowPosition {
  int32_t orderPos = 0;
  int32_t row = 0;
  bool operator==(const RowPosition&) const = default;
};

// What the transport plays.
struct PlayRange {
  RowPosition from;
  // The last row played; none: the order list plays on and wraps round without end, as the
  // programs play it.
  std::optional<RowPosition> to;
  // After `to`: back to `from`, with voices and effects going on (a tracker's loop); otherwise
  // every voice is released there and the tails ring out.
  bool loop = false;
  // Start from the song's freshly loaded state, as a render of the section does (a render of the
  // same rows gives the same bytes); otherwise every voice is released and the song goes on from
  // `from` with the state it has.
  bool fresh = false;
};

// What one output Block played, handed to render()'s sink.
struct LiveBlock {
  int64_t index = 0;          // Blocks the session rendered before this one
  bool playing = false;       // the transport played rows (false: stopped, tails and notes only)
  bool started = false;       // the first Block of a play command (also one given while playing)
  SequencerPosition at;       // where it played (while playing)
  const float* output = nullptr;  // the 300-float stereo output Block
  int trackCount = 0;
  // Each track's mix as the output Block hears it (a track under the master: its mix of the
  // Block before; the master: the output Block itself), 300 floats each, valid during the call;
  // and the peak magnitude of each.
  const float* trackMix[MAX_TRACKS] = {};
  float trackPeak[MAX_TRACKS] = {};
};

// The last Block played, cheap to read at any time.
struct LiveStatus {
  int64_t blocks = 0;  // Blocks rendered so far (the next Block's index)
  bool playing = false;
  SequencerPosition at;
  std::optional<PlayRange> range;
  int trackCount = 0;
  float trackPeak[MAX_TRACKS] = {};
  float outputPeak = 0.0f;
};

struct LiveFault {
  DataFault fault;
  std::string message;  // what, which track and Module, by name where the labels give them
  int64_t block = 0;    // the session's Block count when it was met
};

struct LiveOptions {
  int workerCount = WORKER_COUNT;
  int awakeThreads = 0;  // 0: one per processor core
  LoadBudget budget;
  bool playing = false;  // start playing the song from its first row (else stopped)
};

class LiveSession {
 public:
  using Sink = std::function<void(const LiveBlock&)>;

  // A session of the song `stream` (its labels optional). Fails for a stream the decoder or the
  // budget refuses.
  static Result<std::unique_ptr<LiveSession>> open(std::span<const uint8_t> stream,
                                                   SongLabels labels = {},
                                                   const LiveOptions& options = {});
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // ---- Changes (any thread; heard from the next render() call) ----

  // The song replaced by a newly compiled one. `origins[t]`: the track of the playing song that
  // track t continues (-1: new); empty: matched by name where both songs have labels, else by
  // index. The playing position, voices and tails carry on where the change allows.
  Status replaceSong(std::span<const uint8_t> stream, SongLabels labels = {},
                     std::vector<int> origins = {});

  // Parameter `param` (a row of the Module's kind) of Module `module` of `track` set to the raw
  // stream value `raw` (0 .. max - min of the row), for the rest of the session or until a
  // replacement changes it. By names: the labels' track and Module names, the kind's parameter
  // name.
  Status setParameter(int track, int module, int param, int32_t raw);
  Status setParameter(std::string_view track, std::string_view module, std::string_view param,
                      int32_t raw);
  // A track's volume byte (as the stream's), taken as a replacement by a song that differs in it
  // alone: everything goes on, as for any replacement.
  Status setTrackVolume(int track, uint8_t volume);

  // A note (1..96, as in songs: C-0 is 1, A-4 is 58) started on a voice of `track`'s instrument
  // outside the sequence, at velocity 1..127. `voice` -1 picks one: the first voice from the
  // track's turn on whose gate is off, else the voice whose turn it is (the turn moves on after
  // each note). A sequenced note on the same voice takes it back. noteOff releases the voices the
  // note was started on that still play it.
  Status noteOn(int track, int note, int velocity = 127, int voice = -1);
  Status noteOff(int track, int note);

  Status play(const PlayRange& range);
  void stop();  // every voice released, no further rows; tails ring out
  // Tracks (bit t) left out of the mix (solo and mute): they still render.
  void setMutedTracks(uint32_t mask);

  // ---- Rendering (one thread) ----

  // Applies the queued changes, then renders `blocks` Blocks, handing each to `sink` in order (on
  // this thread or a worker; never two at once).
  void render(int blocks, const Sink& sink);

  // ---- Reading (any thread) ----

  LiveStatus status() const;
  std::vector<LiveFault> takeFaults();  // the faults met since the last call, each once
  // The song as the latest change left it, and its labels.
  std::shared_ptr<const SongDescription> song() const;
  SongLabels labels() const;

 private:
  struct Command;
  LiveSession();

  Status enqueue(Command command);
  void collectGarbage();
  void applyPending();
  void applyCommand(Command& command);
  void startRange(const PlayRange& range);
  void releaseEverything();
  struct RunLength {
    int64_t blocks = 0;
    bool rangeEnds = false;  // the run ends with the range's last row
  };
  RunLength nextRun(int64_t most) const;
  void afterRun();
  void reportFault(const DataFault& fault);
  std::string faultMessage(const DataFault& fault) const;
  DataFaultHandler faultHandler();
  Result<std::unique_ptr<Engine>> freshEngine();

  LiveOptions options_;

  // Control side, guarded by control_.
  mutable std::mutex control_;
  std::shared_ptr<const SongDescription> song_;
  SongLabels labels_;

  // The queue between the two sides, guarded by queue_.
  mutable std::mutex queue_;
  std::vector<Command> pending_;
  std::vector<Command> garbage_;  // applied commands holding what they displaced

  // Render side: touched only by render().
  std::unique_ptr<Engine> engine_;
  std::optional<PlayRange> range_;
  bool playing_ = false;
  bool startedPending_ = false;  // a play command applied; its first Block is not rendered yet
  std::atomic<int64_t> blocks_{0};  // read by fault reports from any rendering thread
  uint32_t muted_ = 0;
  struct Audition {
    int note = -1;
    float frequency = 0.0f;
  };
  Audition audition_[MAX_TRACKS][MAX_VOICES];
  int nextVoice_[MAX_TRACKS] = {};

  // Published after each Block, guarded by statusMutex_.
  mutable std::mutex statusMutex_;
  LiveStatus status_;

  mutable std::mutex faultMutex_;
  std::vector<LiveFault> faults_;
  std::vector<DataFault> seenFaults_;
};

}  // namespace corv
