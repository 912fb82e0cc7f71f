/*
 * Lets control threads change a song while one render thread plays it. Each change, note or
 * transport call is checked against song_ under control_, turned into a Command and queued under
 * queue_. render() takes the queue at the start of each call and applies it to engine_ before
 * rendering. Spent commands move to garbage_ and are freed by the next control call. Rendering
 * runs in stretches that end where a range's last row finishes, after which afterRun loops or
 * stops. Faults are deduplicated as they arrive and turned into messages in takeFaults.
 */
#include "engine/live/live_session.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/base/fp_mode.h"
#include "engine/base/signal_buffers.h"
#include "engine/block_pipeline.h"
#include "engine/live/song_change.h"
#include "engine/modules/kinds.h"
#include "engine/sequencer/sequencer.h"
#include "engine/sequencer/timing.h"
#include "engine/song/stream_codec.h"

namespace corv {

// One queued request: only the fields its kind uses are set; e.g. a NoteOn carries track, note,
// velocity and voice, where -1 lets the track pick a voice.
struct LiveSession::Command {
  enum class Kind { Change, FreshEngine, NoteOn, NoteOff, Play, Stop, Mute };
  Kind kind = Kind::Stop;
  std::unique_ptr<SongChange> change;
  std::unique_ptr<Engine> engine;
  PlayRange range;
  int track = 0;
  int note = 0;
  int velocity = 0;
  int voice = -1;
  uint32_t mask = 0;
};

namespace {

constexpr int MAX_NOTE = 96;

// The name when one exists and is not empty, else the index as digits; e.g. index 4 with only 2
// names gives "4".
std::string labelOf(const std::vector<std::string>& names, int i) {
  return i >= 0 && static_cast<size_t>(i) < names.size() && !names[i].empty() ? names[i]
                                                                              : std::to_string(i);
}

// The index named by `name` among `names`, or a plain number; -1 when neither.
int indexByName(const std::vector<std::string>& names, std::string_view name, int count) {
  // Names are searched first, so a track labelled "2" is found by that label even when some other
  // track has index 2.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  // A name counts as a number only when it is 1 to 3 digits, which keeps stoi in range; e.g. "7"
  // with count 8 gives 7, "12" gives -1.
  if (!name.empty() && name.size() <= 3 &&
      name.find_first_not_of("0123456789") == std::string_view::npos) {
    const int i = std::stoi(std::string(name));
    if (i < count) return i;
  }
  return -1;
}

// Tracks of the new song matched to the playing song's by name, when both name every track once.
std::vector<int> originsByName(const SongLabels& before, size_t beforeCount,
                               const SongLabels& after, size_t afterCount) {
  // A list passes when it names exactly `count` tracks, each once and none empty; sorting puts
  // duplicates side by side for adjacent_find.
  auto unique = [](const std::vector<std::string>& names, size_t count) {
    if (names.size() != count) return false;
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() &&
           std::none_of(sorted.begin(), sorted.end(), [](const auto& s) { return s.empty(); });
  };
  // When either list fails, no origins are returned at all.
  if (!unique(before.tracks, beforeCount) || !unique(after.tracks, afterCount)) return {};
  // A new track whose name the old song lacks keeps -1.
  std::vector<int> origins(afterCount, -1);
  for (size_t t = 0; t < afterCount; ++t) {
    const auto it = std::find(before.tracks.begin(), before.tracks.end(), after.tracks[t]);
    if (it != before.tracks.end()) origins[t] = static_cast<int>(it - before.tracks.begin());
  }
  return origins;
}

float peakOf(const float* x) {
  float peak = 0.0f;
  for (int i = 0; i < BLOCK_SAMPLES; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

// The voices a track renders now: its note columns, or its step table's voice rows.
int voicesOf(const Engine& e, int t) {
  // A track with an arp table (arpTable >= 0) counts that table's voiceRows instead of its note
  // columns; either count is capped at MAX_VOICES.
  const Track& track = e.tracks[t];
  const int count =
      track.arpTable < 0 ? track.noteColumns : e.song.arpTables[track.arpTable].voiceRows;
  return std::min(count, MAX_VOICES);
}

}  // namespace

LiveSession::LiveSession() = default;

LiveSession::~LiveSession() {
  // The engines' workers go before anything a fault report could reach.
  engine_.reset();
  // Queued and spent commands may own engines and SongChanges; they are freed after engine_, under
  // queue_.
  std::lock_guard<std::mutex> lock(queue_);
  pending_.clear();
  garbage_.clear();
}

DataFaultHandler LiveSession::faultHandler() {
  // The handler captures this session, so every engine built with it reports into this session's
  // fault list.
  return [this](const DataFault& fault) { reportFault(fault); };
}

Result<std::unique_ptr<LiveSession>> LiveSession::open(std::span<const uint8_t> stream,
                                                       SongLabels labels,
                                                       const LiveOptions& options) {
  // A decode or engine build failure returns its status and no session.
  std::unique_ptr<LiveSession> s(new LiveSession());
  s->options_ = options;
  auto song = decodeSong(stream);
  if (!song) return song.status();
  s->song_ = std::make_shared<const SongDescription>(std::move(*song));
  s->labels_ = std::move(labels);
  auto engine = s->freshEngine();
  if (!engine) return engine.status();
  s->engine_ = std::move(*engine);
  // With options.playing the session starts on a default PlayRange marked as just started;
  // otherwise the sequencer is stopped.
  if (options.playing) {
    s->range_ = PlayRange{};
    s->playing_ = true;
    s->startedPending_ = true;
  } else {
    s->engine_->sequencer.stopped = true;
  }
  // status_ is seeded here so status() answers before the first render.
  s->status_.trackCount = s->engine_->song.song.trackCount;
  s->status_.playing = s->playing_;
  s->status_.range = s->range_;
  return s;
}

Result<std::unique_ptr<Engine>> LiveSession::freshEngine() {
  // Each call builds a new Engine from the current song_ with the session's worker, budget and
  // fault options.
  LoadOptions load;
  load.workerCount = options_.workerCount;
  load.awakeThreads = options_.awakeThreads;
  load.budget = options_.budget;
  load.onDataFault = faultHandler();
  return buildEngine(*song_, load);
}

// ---- Changes ----

Status LiveSession::enqueue(Command command) {
  // Always succeeds; the Status return lets the checked calls end with it.
  std::lock_guard<std::mutex> lock(queue_);
  pending_.push_back(std::move(command));
  return Status();
}

// The spent commands are taken under queue_ and freed once `old` goes out of scope, so the lock is
// not held while engines or changes are destroyed.
void LiveSession::collectGarbage() {
  std::vector<Command> old;
  {
    std::lock_guard<std::mutex> lock(queue_);
    old.swap(garbage_);
  }
  // `old` and what it displaced are freed here, on the caller's thread.
}

Status LiveSession::replaceSong(std::span<const uint8_t> stream, SongLabels labels,
                                std::vector<int> origins) {
  collectGarbage();
  std::lock_guard<std::mutex> lock(control_);
  auto next = decodeSong(stream);
  if (!next) return next.status();
  // Callers that give no origins get matching by track name.
  if (origins.empty()) {
    origins = originsByName(labels_, song_->tracks.size(), labels, next->tracks.size());
  }
  // The change is prepared against the current song_ before anything is replaced, so any failure
  // leaves song_, labels_ and the queue as they were.
  auto change =
      SongChange::prepare(*song_, *next, origins, options_.budget, faultHandler());
  if (!change) return change.status();
  song_ = std::make_shared<const SongDescription>(std::move(*next));
  labels_ = std::move(labels);
  Command c;
  c.kind = Command::Kind::Change;
  c.change = std::move(*change);
  return enqueue(std::move(c));
}

Status LiveSession::setParameter(int track, int module, int param, int32_t raw) {
  collectGarbage();
  std::lock_guard<std::mutex> lock(control_);
  const SongDescription& song = *song_;
  if (track < 0 || static_cast<size_t>(track) >= song.tracks.size()) {
    return Status::invalid("there is no track " + std::to_string(track));
  }
  const auto& modules = song.tracks[track].instrument.modules;
  if (module < 0 || static_cast<size_t>(module) >= modules.size()) {
    return Status::invalid("track " + labelOf(labels_.tracks, track) + " has no module " +
                           std::to_string(module));
  }
  const uint32_t kind = modules[module].kind;
  const KindInfo* info = kindInfo(kind);
  if (info == nullptr || param < 0 || static_cast<size_t>(param) >= info->params.size()) {
    return Status::invalid("module " + std::to_string(module) + " has no parameter " +
                           std::to_string(param));
  }
  const ParamSpec& row = info->params[param].spec;
  // Computed in 64 bits so a wide min..max cannot overflow; raw is an offset from min, e.g. min
  // -64 and max 63 take raw 0..127.
  const int64_t most = int64_t{row.max} - row.min;
  if (raw < 0 || raw > most) {
    return Status::invalid(std::string(info->name) + "." + info->params[param].name + " takes " +
                           "raw values 0.." + std::to_string(most) + ", not " +
                           std::to_string(raw));
  }
  // The edit goes into a copy, so a description already handed out by song() stays unchanged;
  // song_ moves only once the change is prepared.
  auto next = std::make_shared<SongDescription>(song);
  ModuleDesc& m = next->tracks[track].instrument.modules[module];
  // A module listing fewer parameters is padded with default ParamDescs up to `param`, and
  // `before` is then that default.
  if (m.params.size() <= static_cast<size_t>(param)) m.params.resize(param + 1);
  const ParamDesc before = m.params[param];
  // Setting the value the parameter already has queues nothing.
  if (before.raw == static_cast<uint32_t>(raw)) return Status();
  m.params[param].raw = static_cast<uint32_t>(raw);
  auto change = SongChange::parameter(*next, track, module, param, before, faultHandler());
  if (!change) return change.status();
  Command c;
  c.kind = Command::Kind::Change;
  c.change = std::move(*change);
  song_ = std::move(next);
  return enqueue(std::move(c));
}

Status LiveSession::setTrackVolume(int track, uint8_t volume) {
  collectGarbage();
  std::lock_guard<std::mutex> lock(control_);
  if (track < 0 || static_cast<size_t>(track) >= song_->tracks.size()) {
    return Status::invalid("there is no track " + std::to_string(track));
  }
  // An unchanged volume queues nothing; otherwise the whole old song is compared with the new one,
  // with no origins.
  if (song_->tracks[track].volume == volume) return Status();
  auto next = std::make_shared<SongDescription>(*song_);
  next->tracks[track].volume = volume;
  auto change = SongChange::prepare(*song_, *next, {}, options_.budget, faultHandler());
  if (!change) return change.status();
  Command c;
  c.kind = Command::Kind::Change;
  c.change = std::move(*change);
  song_ = std::move(next);
  return enqueue(std::move(c));
}

Status LiveSession::setParameter(std::string_view track, std::string_view module,
                                 std::string_view param, int32_t raw) {
  int t = -1, m = -1, k = -1;
  {
    // control_ is a plain mutex, so this scope ends before the index overload takes it again; that
    // overload checks every index again against the song as it then stands.
    std::lock_guard<std::mutex> lock(control_);
    const SongDescription& song = *song_;
    t = indexByName(labels_.tracks, track, static_cast<int>(song.tracks.size()));
    if (t < 0) return Status::invalid("there is no track " + std::string(track));
    const auto& modules = song.tracks[t].instrument.modules;
    const std::vector<std::string> none;
    // A track with no module labels gets an empty list, so only plain numbers match its modules.
    const auto& names = static_cast<size_t>(t) < labels_.modules.size() ? labels_.modules[t] : none;
    m = indexByName(names, module, static_cast<int>(modules.size()));
    if (m < 0) {
      return Status::invalid("track " + std::string(track) + " has no module " +
                             std::string(module));
    }
    const KindInfo* info = kindInfo(modules[m].kind);
    for (size_t i = 0; info != nullptr && i < info->params.size(); ++i) {
      // The loop does not stop at the first match, so a later parameter with the same name wins.
      if (param == info->params[i].name) k = static_cast<int>(i);
    }
    if (k < 0) {
      return Status::invalid(std::string(info != nullptr ? info->name : "the module") + " " +
                             std::string(module) + " has no parameter " + std::string(param));
    }
  }
  return setParameter(t, m, k, raw);
}

Status LiveSession::noteOn(int track, int note, int velocity, int voice) {
  collectGarbage();
  {
    // Track, column and voice are checked against song_ under control_; note and velocity need no
    // lock.
    std::lock_guard<std::mutex> lock(control_);
    if (track < 0 || static_cast<size_t>(track) >= song_->tracks.size())
      return Status::invalid("there is no track " + std::to_string(track));
    const int columns = std::min<int>(song_->tracks[track].noteColumns, MAX_VOICES);
    if (columns == 0) {
      return Status::invalid("track " + labelOf(labels_.tracks, track) +
                             " has no note column, so no voice to play a note on");
    }
    if (voice < -1 || voice >= MAX_VOICES)
      return Status::invalid("there is no voice " + std::to_string(voice));
  }
  if (note < 1 || note > MAX_NOTE)
    return Status::invalid("note " + std::to_string(note) + " is not a note 1..96");
  if (velocity < 1 || velocity > 127)
    return Status::invalid("velocity " + std::to_string(velocity) + " is not 1..127");
  Command c;
  c.kind = Command::Kind::NoteOn;
  c.track = track;
  c.note = note;
  c.velocity = velocity;
  c.voice = voice;
  return enqueue(std::move(c));
}

Status LiveSession::noteOff(int track, int note) {
  // Only MAX_TRACKS bounds the track here; applyCommand drops tracks past the song, and a note no
  // audition holds releases nothing.
  if (track < 0 || track >= MAX_TRACKS)
    return Status::invalid("there is no track " + std::to_string(track));
  Command c;
  c.kind = Command::Kind::NoteOff;
  c.track = track;
  c.note = note;
  return enqueue(std::move(c));
}

Status LiveSession::play(const PlayRange& range) {
  collectGarbage();
  std::lock_guard<std::mutex> lock(control_);
  const SongDescription& song = *song_;
  const int length = static_cast<int>(song.orderList.size());
  // Checks a position against the order list and the pattern's rows; a pattern of zero rows still
  // accepts row 0 through max(rows, 1).
  auto check = [&](const RowPosition& p, const char* what) -> Status {
    if (p.orderPos < 0 || p.orderPos >= length) {
      return Status::invalid(std::string(what) + " position " + std::to_string(p.orderPos) +
                             " is not in the order list (0.." + std::to_string(length - 1) + ")");
    }
    const int rows = song.patterns[song.orderList[p.orderPos]].rowCount;
    if (p.row < 0 || p.row >= std::max(rows, 1)) {
      return Status::invalid(std::string(what) + " row " + std::to_string(p.row) +
                             " is not in position " + std::to_string(p.orderPos) + " (rows 0.." +
                             std::to_string(rows - 1) + ")");
    }
    return Status();
  };
  if (Status s = check(range.from, "the start"); !s.ok()) return s;
  if (range.to) {
    if (Status s = check(*range.to, "the end"); !s.ok()) return s;
    // Start and end are compared as (orderPos, row) pairs; e.g. (2, 0) comes after (1, 63).
    if (std::pair(range.to->orderPos, range.to->row) <
        std::pair(range.from.orderPos, range.from.row)) {
      return Status::invalid("the end row comes before the start row");
    }
  }
  Command c;
  c.kind = Command::Kind::Play;
  c.range = range;
  // A fresh range builds its engine here, on the caller's thread, so the render thread only swaps
  // it in.
  if (range.fresh) {
    auto engine = freshEngine();
    if (!engine) return engine.status();
    c.kind = Command::Kind::FreshEngine;
    c.engine = std::move(*engine);
  }
  return enqueue(std::move(c));
}

void LiveSession::stop() {
  Command c;
  c.kind = Command::Kind::Stop;
  enqueue(std::move(c));
}

void LiveSession::setMutedTracks(uint32_t mask) {
  Command c;
  c.kind = Command::Kind::Mute;
  // Bits past the song's track count stay set until a song Change masks them.
  c.mask = mask;
  enqueue(std::move(c));
}

// ---- Rendering ----

void LiveSession::releaseEverything() {
  // Every voice is released and every auditioned note forgotten, so a later NoteOff for one of
  // them does nothing.
  Engine& e = *engine_;
  for (int t = 0; t < e.song.song.trackCount; ++t) releaseAllVoices(e.tracks[t]);
  for (auto& track : audition_) {
    for (Audition& a : track) a = Audition{};
  }
}

void LiveSession::startRange(const PlayRange& range) {
  Engine& e = *engine_;
  // The sequencer starts at the range's first row at tick 0; startedPending_ makes the next
  // playing Block's hook report started.
  e.sequencer.position = SequencerPosition{range.from.orderPos, range.from.row, 0};
  e.sequencer.stopped = false;
  range_ = range;
  playing_ = true;
  startedPending_ = true;
}

void LiveSession::applyCommand(Command& c) {
  Engine& e = *engine_;
  switch (c.kind) {
    case Command::Kind::Change: {
      // The track count before the change decides which origins are still valid rows of audition_.
      const int before = e.song.song.trackCount;
      c.change->apply(e);
      // Notes started here follow their track; a track that starts fresh has none.
      Audition moved[MAX_TRACKS][MAX_VOICES];
      const auto& report = c.change->report();
      for (size_t t = 0; t < report.size(); ++t) {
        const int o = report[t].origin;
        // `moved` starts empty, so fresh tracks, tracks with no origin and origins past the old
        // count keep no auditions; e.g. new track 2 made from old track 5 takes track 5's notes
        // and its voice turn.
        if (report[t].fate == SongChange::TrackFate::Fresh || o < 0 || o >= before) continue;
        std::copy(std::begin(audition_[o]), std::end(audition_[o]), moved[t]);
        nextVoice_[t] = nextVoice_[o];
      }
      // The rows are copied back only once every track has been moved, because origins may swap
      // tracks and an in-place copy could read a row that was already overwritten.
      std::copy(&moved[0][0], &moved[0][0] + MAX_TRACKS * MAX_VOICES, &audition_[0][0]);
      // Mute bits past the new track count are cleared, and 32 or more tracks keep every bit,
      // since 1u << 32 is undefined; e.g. 5 tracks keep mask & 0x1F.
      e.mix.mutedTracks &= (e.song.song.trackCount >= 32)
                               ? ~0u
                               : ((1u << e.song.song.trackCount) - 1u);
      muted_ = e.mix.mutedTracks;
      break;
    }
    case Command::Kind::FreshEngine:
      std::swap(engine_, c.engine);  // the old engine is freed with the command
      // Mutes carry over to the new engine, while auditions are dropped because their voices were
      // in the old one.
      engine_->mix.mutedTracks = muted_;
      for (auto& track : audition_) {
        for (Audition& a : track) a = Audition{};
      }
      startRange(c.range);
      break;
    case Command::Kind::Play:
      releaseEverything();
      startRange(c.range);
      break;
    case Command::Kind::Stop:
      releaseEverything();
      e.sequencer.stopped = true;
      playing_ = false;
      break;
    case Command::Kind::Mute:
      muted_ = c.mask;
      e.mix.mutedTracks = c.mask;
      break;
    case Command::Kind::NoteOn: {
      if (c.track >= e.song.song.trackCount) break;
      Track& track = e.tracks[c.track];
      const int count = voicesOf(e, c.track);
      if (count == 0) break;
      int v = c.voice;
      // With no valid voice given, the search starts at the track's turn and takes the first voice
      // whose gate is closed; when every gate is open the turn's own voice is taken. E.g. count 4,
      // turn 2, gates 1,1,1,0: voice 3, and the turn becomes 0.
      if (v < 0 || v >= count) {
        const int turn = nextVoice_[c.track] % count;
        v = turn;
        for (int i = 0; i < count; ++i) {
          if (!track.voiceGate[(turn + i) % count]) {
            v = (turn + i) % count;
            break;
          }
        }
        nextVoice_[c.track] = (v + 1) % count;
      }
      const float frequency = noteFrequency(c.note);
      startVoice(track, v, frequency);
      track.voiceVelocity[v] = static_cast<uint8_t>(c.velocity);
      // Recorded so a NoteOff finds the voices this note took, and can tell from the frequency
      // whether they still play it.
      audition_[c.track][v] = Audition{c.note, frequency};
      break;
    }
    case Command::Kind::NoteOff: {
      if (c.track >= e.song.song.trackCount) break;
      Track& track = e.tracks[c.track];
      // Every voice holding the note is released, so repeated NoteOns of one note end together.
      for (int v = 0; v < MAX_VOICES; ++v) {
        Audition& a = audition_[c.track][v];
        if (a.note != c.note) continue;
        // Only while it still plays this note: a sequenced note may have taken the voice.
        if (track.voiceGate[v] && track.voiceFreq[v] == a.frequency) releaseVoice(track, v);
        a = Audition{};
      }
      break;
    }
  }
}

void LiveSession::applyPending() {
  std::vector<Command> commands;
  {
    std::lock_guard<std::mutex> lock(queue_);
    // The queue is swapped out under the lock, so control threads can enqueue while the commands
    // apply in order; they then go to garbage_ for the next collectGarbage.
    commands.swap(pending_);
  }
  for (Command& c : commands) applyCommand(c);
  std::lock_guard<std::mutex> lock(queue_);
  for (Command& c : commands) garbage_.push_back(std::move(c));
}

// The next run of Blocks: at most `most`, and no further than the Block in which the position
// leaves the range's last row; the song's timing alone says where.
LiveSession::RunLength LiveSession::nextRun(int64_t most) const {
  // With no end row to reach, the run is simply `most` Blocks.
  if (!playing_ || !range_ || !range_->to) return {most, false};
  const Engine& e = *engine_;
  const RowPosition end = *range_->to;
  SequencerPosition at = e.sequencer.position;
  int32_t ticksPerRow = e.sequencer.ticksPerRow;
  for (int64_t i = 1; i <= most; ++i) {
    const BlockTiming t = stepTiming(e.song, e.tracks, at, ticksPerRow);
    // Block i ends the run when its timing starts on the end row and its next position is off it,
    // i.e. the Block in which the end row is left; e.g. i == 3 gives a 3-Block run with rangeEnds
    // set.
    if (t.at.orderPos == end.orderPos && t.at.row == end.row &&
        (t.next.orderPos != end.orderPos || t.next.row != end.row)) {
      return {i, true};
    }
  }
  return {most, false};
}

void LiveSession::render(int blocks, const Sink& sink) {
  ScopedEngineRounding rounding;
  // Queued commands are applied once per call; the call then renders in runs, so afterRun can loop
  // or stop exactly where the range ends, even partway through the requested count.
  applyPending();
  while (blocks > 0) {
    const RunLength run = nextRun(blocks);
    const int64_t count = run.blocks;
    Engine& e = *engine_;
    const int32_t first = e.blocksDone;
    SequencerPosition at;
    bool playing = false;
    bool started = false;
    BlockHooks hooks;
    // Captured before each Block renders, so the sink sees the position and play state the Block
    // started with; started is true only for the first playing Block after a start.
    hooks.before = [&](int) {
      at = e.sequencer.position;
      playing = !e.sequencer.stopped;
      started = playing && startedPending_;
      if (started) startedPending_ = false;
    };
    hooks.after = [&](int b, const float* output) {
      LiveBlock lb;
      // Indices count across runs and engines: blocks_ before this run plus the offset within it;
      // e.g. blocks_ 100, first 40 and b 42 give 102.
      lb.index = blocks_.load(std::memory_order_relaxed) + (b - first);
      lb.playing = playing;
      lb.started = started;
      lb.at = at;
      lb.output = output;
      lb.trackCount = e.song.song.trackCount;
      const int master = e.song.hasMaster() ? e.song.song.masterTrack : -1;
      for (int t = 0; t < lb.trackCount; ++t) {
        if (t == master) {
          lb.trackMix[t] = output;
        } else {
          // With a master track, each other track shows its mix of the previous Block, which is
          // what went into the master's input for this Block; without a master, or at Block 0, it
          // shows zero signal.
          lb.trackMix[t] = master >= 0 && b > 0 ? e.mix.trackMix(t, b - 1) : ZeroSignal();
        }
        lb.trackPeak[t] = peakOf(lb.trackMix[t]);
      }
      if (sink) sink(lb);
      // status_ is written under statusMutex_ after the sink, so status() never sees a half-copied
      // peak array.
      std::lock_guard<std::mutex> lock(statusMutex_);
      status_.blocks = lb.index + 1;
      status_.playing = playing;
      status_.at = at;
      status_.range = range_;
      status_.trackCount = lb.trackCount;
      std::copy(std::begin(lb.trackPeak), std::end(lb.trackPeak), status_.trackPeak);
      status_.outputPeak = peakOf(output);
    };
    renderBlocks(e, static_cast<int>(count), hooks);
    blocks_.fetch_add(count, std::memory_order_relaxed);
    blocks -= static_cast<int>(count);
    // afterRun comes after the run's Blocks have rendered, so the range's last row plays in full
    // before a loop or a stop.
    if (run.rangeEnds) afterRun();
  }
}

// The range's last row has played: a loop starts again at its first row, otherwise the song stops
// there and the tails ring out.
void LiveSession::afterRun() {
  Engine& e = *engine_;
  // A loop moves only the position: voices are not released, so sounding notes carry across the
  // wrap.
  if (range_->loop) {
    e.sequencer.position = SequencerPosition{range_->from.orderPos, range_->from.row, 0};
    return;
  }
  releaseEverything();
  e.sequencer.stopped = true;
  playing_ = false;
}

// ---- Reading ----

LiveStatus LiveSession::status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return status_;
}

void LiveSession::reportFault(const DataFault& fault) {
  // faultMutex_ is a lock of its own, so reporting needs neither control_ nor queue_; each kind,
  // track and module pair is kept once for the session's life, stamped with the Blocks counted so
  // far.
  std::lock_guard<std::mutex> lock(faultMutex_);
  for (const DataFault& seen : seenFaults_) {
    if (seen.kind == fault.kind && seen.track == fault.track && seen.module == fault.module)
      return;
  }
  seenFaults_.push_back(fault);
  LiveFault f;
  f.fault = fault;
  f.block = blocks_.load(std::memory_order_relaxed);
  faults_.push_back(std::move(f));
}

std::string LiveSession::faultMessage(const DataFault& fault) const {
  // Any kind other than BadMathOperation is described as the instrument format fault; a module
  // below 0 means only the track is named.
  const std::string what = fault.kind == DataFaultKind::BadMathOperation
                               ? "a Math operation outside 0..2"
                               : "an instrument format other than 2";
  std::string where = "track " + labelOf(labels_.tracks, fault.track);
  if (fault.module >= 0) {
    const std::vector<std::string> none;
    const auto& names = static_cast<size_t>(fault.track) < labels_.modules.size()
                            ? labels_.modules[fault.track]
                            : none;
    where += ", module " + labelOf(names, fault.module);
  }
  return what + " in " + where + ": the module is silent";
}

std::vector<LiveFault> LiveSession::takeFaults() {
  std::vector<LiveFault> out;
  {
    std::lock_guard<std::mutex> lock(faultMutex_);
    out.swap(faults_);
  }
  // Messages are built under control_ after the fault lock is released, so they use the labels as
  // they stand when taken rather than when reported.
  std::lock_guard<std::mutex> lock(control_);
  for (LiveFault& f : out) f.message = faultMessage(f.fault);
  return out;
}

std::shared_ptr<const SongDescription> LiveSession::song() const {
  std::lock_guard<std::mutex> lock(control_);
  // The returned pointer keeps that description alive even after later changes replace song_.
  return song_;
}

SongLabels LiveSession::labels() const {
  std::lock_guard<std::mutex> lock(control_);
  return labels_;
}

}  // namespace corv
