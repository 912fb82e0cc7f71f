/*
 * Connects page connections to the audio session, the document and the exporter. Only one page
 * drives at a time: connected() makes the newest page the driver, and each action checks
 * checkDriving under mutex_. Live actions such as play, notes, volume and parameters go straight
 * to the session or source. Document requests are posted to documentThread_, where carryOut
 * applies them, answers errors, sends a state update through sendState and tells the recovery
 * writer what to keep. A levels thread sends meter readings about every 33 ms. Compiled songs
 * replace the playing one through the document's play callback. mutex_ guards driving_,
 * drivingPage_, sessions_ and stream_.
 */
#include "tools/studio/studio.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/base/constants.h"
#include "tools/studio/kinds_json.h"
#include "tools/studio/message_handler.h"
#include "tools/studio/mix_meters.h"
#include "tools/studio/pcm_chunk.h"
#include "tools/studio/song_model.h"
#include "tools/studio/song_requests.h"
#include "tools/studio/text_offsets.h"

namespace corv::studio {
namespace {

using nlohmann::json;

// Compact output; invalid UTF-8 is replaced instead of making dump throw.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Sent to a displaced page, and returned for any action from a page that no longer drives.
const Status TAKEN_OVER =
    Status::invalid("another page has taken over the studio: reload to drive it here");

json rowJson(const RowRef& r) { return {{"position", r.position}, {"row", r.row}}; }

// A diagnostic with the span of the text it points at, in the page's UTF-16 offsets: from its
// line and column (bytes from 1, as the compiler counts) to the end of the word there.
json diagnosticJson(const std::string& text, const songtool::Diagnostic& d) {
  size_t at = 0;
  if (d.pos.line > 0) {
    for (int line = 1; line < d.pos.line && at < text.size(); ++line) {
      const size_t nl = text.find('\n', at);
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    const size_t lineEnd = std::min(text.find('\n', at), text.size());
    // Columns of 0 or less count as 1, and a column past the line's end stops at the end.
    at = std::min(at + static_cast<size_t>(std::max(d.pos.column - 1, 0)), lineEnd);
  }
  size_t end = at;
  const std::string_view stops = " \t\r\n,[]{}";
  while (end < text.size() && stops.find(text[end]) == std::string_view::npos) ++end;
  // Offsets of valid UTF-8 only; elsewhere the line alone says where.
  const bool valid = !firstInvalidUtf8(text);
  // With any invalid UTF-8 in the text, from and to are both 0.
  const int64_t from = valid ? utf16Length(std::string_view(text).substr(0, at)) : 0;
  const int64_t to = valid ? from + utf16Length(std::string_view(text).substr(at, end - at)) : 0;
  return {{"line", d.pos.line}, {"column", d.pos.column}, {"from", from},
          {"to", to},           {"message", d.message},   {"warning", d.warning}};
}

}  // namespace

// One page's actions: each message acts for the page that sent it.
class Studio::Session final : public StudioActions {
 public:
  // One per connection, keyed by its client in sessions_. handler_ calls back into this object,
  // which forwards each action to the Studio with its own client.
  Session(Studio& studio, Client& client, uint64_t page)
      : studio_(studio), client_(client), page_(page), handler_(*this) {}
  void handle(std::string_view text) {
    // Only messages that produce a reply are answered here; document requests answer later from
    // the document thread.
    if (std::optional<std::string> reply = handler_.handle(text)) client_.sendText(*reply);
  }
  uint64_t page() const { return page_; }
  // Records the type and id of the message being handled, so that document() can post them with
  // the request and a later error reply can name them.
  void received(std::string_view type, std::optional<int64_t> id) override {
    type_ = type;
    id_ = id;
  }
  Status startAudio(int64_t sampleRate) override { return studio_.startAudio(client_, sampleRate); }
  Status played(int64_t frame) override { return studio_.played(client_, frame); }
  Status play(const PlayRequest& r) override { return studio_.play(client_, r); }
  Status stop() override { return studio_.stop(client_); }
  Status noteOn(int track, int note, int velocity, int voice) override {
    return studio_.note(client_, true, track, note, velocity, voice);
  }
  Status noteOff(int track, int note) override {
    // A note-off carries velocity 0 and voice -1.
    return studio_.note(client_, false, track, note, 0, -1);
  }
  Status setParamLive(int track, int module, int param, int64_t raw) override {
    return studio_.setParamLive(client_, track, module, param, raw);
  }
  Status document(DocumentRequest request) override {
    // Document requests run later on the document thread, not on this connection's thread.
    return studio_.post(*this, std::move(request), type_, id_);
  }
  Status liveVolume(int track, int volume) override {
    return studio_.liveVolume(client_, track, volume);
  }
  Status scopeTrack(int track) override { return studio_.scopeTrack(client_, track); }
  Client& client() { return client_; }

 private:
  Studio& studio_;
  Client& client_;
  const uint64_t page_;
  MessageHandler handler_;
  std::string type_;
  std::optional<int64_t> id_;
};

Studio::Studio(StudioParts parts)
    : source_(parts.source),
      session_(parts.session),
      document_(parts.document),
      device_(parts.device),
      streamOptions_(parts.stream),
      exportWorkers_(parts.exportWorkers),
      recovery_(
          parts.document.file(),
          [this](const Status& s) {
            // The failure reaches only the driving page; with no driving page it is not reported.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (driving_ != nullptr) {
              driving_->sendText(errorReply(
                  Status::io("the recovery file cannot be written (" + s.message() +
                             "): save, or your unsaved edits are lost if the studio stops")));
            }
          },
          parts.recoveryDelay),
      meters_(parts.meters) {
  // Every later song that compiles is heard at once, keeping voices and the position.
  document_.setPlaySong([this](const songtool::CompiledSong& song) {
    // The mix masks are re-fitted only when the session accepted the new song.
    Status s = session_.replaceSong(song.bytes, SongLabels{song.trackNames, song.moduleNames});
    if (s.ok()) mixFollowsSong(song.bytes);
    return s;
  });
  if (meters_ != nullptr) {
    // wait_for with a predicate returns true once levelsStopping_ is set, ending the loop; each
    // timeout sends one reading. The lock is dropped during sendLevels so the destructor can set
    // the flag meanwhile.
    levelsThread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(levelsMutex_);
      while (!levelsWake_.wait_for(lock, std::chrono::milliseconds(33),
                                   [this] { return levelsStopping_; })) {
        lock.unlock();
        sendLevels();
        lock.lock();
      }
    });
  }
}

// The levels thread is stopped first, because it reads meters_ and driving_. Resetting the stream
// under mutex_ then joins the streaming thread.
Studio::~Studio() {
  if (levelsThread_.joinable()) {
    {
      const std::lock_guard<std::mutex> lock(levelsMutex_);
      levelsStopping_ = true;
    }
    levelsWake_.notify_all();
    levelsThread_.join();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_.reset();
  }
}

// The meters' reading since the last: sent while it says anything (a silent reading once, after
// sound), so that a studio at rest sends nothing.
void Studio::sendLevels() {
  // take() gives the reading since the previous take.
  const MixReading reading = meters_->take();
  bool sound = reading.master.peak > 0.0f;
  for (const ChannelLevels& t : reading.tracks) sound = sound || t.peak > 0.0f;
  // With readings sound, sound, silent, silent, the first three are sent and the last is skipped.
  // lastLevelsSound_ is touched only by the levels thread.
  if (!sound && !lastLevelsSound_) return;
  lastLevelsSound_ = sound;
  const std::string text = dumped(levelsJson(reading));
  const std::lock_guard<std::mutex> lock(mutex_);
  if (driving_ != nullptr) driving_->sendText(text);
}

void Studio::connected(Client& client) {
  bool playing = false;
  uint64_t page = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_.reset();  // the previous page's audio ends before this page's begins
    // The previous page's connection lives until its disconnected(), which waits for this mutex.
    if (driving_ != nullptr) driving_->sendText(errorReply(TAKEN_OVER));
    // drivingPage_ 0 stands for no page (see sendState), so each connection gets a fresh page
    // number from nextPage_.
    page = nextPage_++;
    // Keyed by the client's address.
    sessions_[&client] = std::make_unique<Session>(*this, client, page);
    driving_ = &client;
    drivingPage_ = page;
    playing = playing_;
  }
  // The hello goes out at once from this thread, before the document thread's state for the page.
  const json hello = {
      {"type", "hello"},
      {"protocol", 2},
      {"audio", device_ ? "device" : "page"},
      {"sampleRate", SAMPLE_RATE},
      {"blockFrames", BLOCK_FRAMES},
      {"pcm",
       {{"magic", PCM_CHUNK_MAGIC},
        {"headerBytes", PCM_CHUNK_HEADER_BYTES},
        {"blockBytes", PCM_CHUNK_BLOCK_BYTES}}},
      {"playing", playing},
      {"kinds", kindsJson()},
  };
  client.sendText(dumped(hello));
  // The whole state, then what waits for the author's answer, in order with the changes.
  documentThread_.post([this, page] {
    if (sent_.page != page) {
      sent_ = Sent();
      sent_.page = page;
    }
    sendState();
    if (const auto& r = document_.pendingRecovery()) {
      sendTo(page, dumped({{"type", "recovery"}, {"text", r->text}, {"modified", r->modifiedMs}}));
    }
  });
}

void Studio::message(Client& client, std::string_view text) {
  Session* session = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The session is found under the lock but handled outside it, because its actions take mutex_
    // themselves and std::mutex cannot be locked twice by one thread.
    auto it = sessions_.find(&client);
    if (it != sessions_.end()) session = it->second.get();
  }
  // The session lives until this connection's own thread reports it closed.
  if (session != nullptr) session->handle(text);
}

void Studio::disconnected(Client& client) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Only the driving page's stream is stopped; a displaced page's disconnect just drops its
  // session.
  if (driving_ == &client) {
    stream_.reset();  // joins the streaming thread: nothing writes to the client after this
    driving_ = nullptr;
    drivingPage_ = 0;
  }
  sessions_.erase(&client);
}

std::optional<Download> Studio::download(std::string_view id) {
  const std::optional<ExportFile> f = exporter_.file(id);
  // An id the exporter does not know gives no download.
  if (!f) return std::nullopt;
  return Download{f->path, f->name, f->contentType};
}

// Queued document work is finished first, so its last recovery wish reaches recovery_ before flush
// writes it.
void Studio::shutdown() {
  documentThread_.drain();
  recovery_.flush();
}

void Studio::settle() { documentThread_.drain(); }

Status Studio::checkDriving(const Client& client) const {
  // Precondition: the caller holds mutex_.
  if (driving_ != &client) return TAKEN_OVER;
  return Status();
}

// The sample rate the page sends is not used.
Status Studio::startAudio(Client& client, int64_t) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Status s = checkDriving(client); !s.ok()) return s;
  if (device_) {
    return Status::invalid(
        "the studio plays on the sound device (--device): no audio is "
        "streamed to the page");
  }
  // One stream at a time; connected() and disconnected() reset it.
  if (stream_) return Status::invalid("the audio stream is already running");
  PcmStream::Callbacks callbacks;
  callbacks.send = [&client](const std::vector<uint8_t>& chunk) {
    return client.sendBinary(chunk);
  };
  callbacks.fault = [&client](const Status& fault) { client.sendText(errorReply(fault)); };
  // Written from the streaming thread, which the connection outlives (see disconnected()).
  callbacks.stopped = [this, &client] {
    // exchange(false) reports the end only if playing was still set. An explicit stop() has
    // already cleared playing_ and sent its own transport message, so no second one is sent.
    if (playing_.exchange(false)) {
      client.sendText(dumped({{"type", "transport"}, {"playing", false}}));
    }
  };
  stream_ = std::make_unique<PcmStream>(source_, std::move(callbacks), streamOptions_);
  stream_->start();
  return Status();
}

Status Studio::played(Client& client, int64_t frame) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Status s = checkDriving(client); !s.ok()) return s;
  if (!stream_) return Status::invalid("no audio stream: send audio-start first");
  return stream_->played(frame);
}

// The range echoes the play request; "to" is included only when given.
void Studio::sendTransport(Client& client, bool playing, const std::optional<PlayRequest>& range) {
  json m = {{"type", "transport"}, {"playing", playing}};
  if (range) {
    json r = {{"from", rowJson(range->from)}, {"loop", range->loop}, {"fresh", range->fresh}};
    if (range->to) r["to"] = rowJson(*range->to);
    m["range"] = std::move(r);
  }
  client.sendText(dumped(m));
}

Status Studio::play(Client& client, const PlayRequest& r) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(client); !s.ok()) return s;
    PlayRange range;
    range.from = {r.from.position, r.from.row};
    if (r.to) range.to = RowPosition{r.to->position, r.to->row};
    range.loop = r.loop;
    range.fresh = r.fresh;
    // When the source refuses the range, playing_ is left unchanged and no transport message is
    // sent.
    if (Status s = source_.play(range); !s.ok()) return s;
    playing_ = true;
  }
  // Sent after the lock is released.
  sendTransport(client, true, r);
  return Status();
}

Status Studio::stop(Client& client) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(client); !s.ok()) return s;
    source_.stop();
    playing_ = false;
  }
  sendTransport(client, false, std::nullopt);
  return Status();
}

Status Studio::note(Client& client, bool on, int track, int note, int velocity, int voice) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(client); !s.ok()) return s;
  }
  // The lock is held only for the driving check, not during the session call.
  return on ? session_.noteOn(track, note, velocity, voice) : session_.noteOff(track, note);
}

Status Studio::liveVolume(Client& client, int track, int volume) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(client); !s.ok()) return s;
  }
  return session_.setTrackVolume(track, static_cast<uint8_t>(volume));
}

Status Studio::setParamLive(Client& client, int track, int module, int param, int64_t raw) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(client); !s.ok()) return s;
  }
  // Only the upper bound is checked before narrowing to 32 bits.
  if (raw > INT32_MAX) return Status::invalid("raw " + std::to_string(raw) + " is out of range");
  return session_.setParameter(track, module, param, static_cast<int32_t>(raw));
}

Status Studio::scopeTrack(Client& client, int track) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Status s = checkDriving(client); !s.ok()) return s;
  // The track count comes from the session's current status.
  const int count = session_.status().trackCount;
  if (track >= count) {
    return Status::invalid("track " + std::to_string(track) + ": the song has " +
                           std::to_string(count) + " tracks (0.." + std::to_string(count - 1) +
                           ")");
  }
  source_.setScopeTrack(track);
  return Status();
}

Status Studio::post(Session& session, DocumentRequest request, std::string type,
                    std::optional<int64_t> id) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(session.client()); !s.ok()) return s;
  }
  // The task captures the page, so carryOut drops it if another page has taken over by the time it
  // runs.
  documentThread_.post([this, page = session.page(), request = std::move(request),
                        type = std::move(type), id] { carryOut(page, request, type, id); });
  return Status();
}

// ---- The document thread ------------------------------------------------------------------

void Studio::sendTo(uint64_t page, const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A message for a page that no longer drives is dropped.
  if (driving_ != nullptr && drivingPage_ == page) driving_->sendText(text);
}

std::string Studio::stateMessage(bool withSong, bool resync) {
  json diagnostics = json::array();
  for (const songtool::Diagnostic& d : document_.diagnostics()) {
    diagnostics.push_back(diagnosticJson(document_.text(), d));
  }
  json state = {{"type", "state"},
                {"revision", document_.revision()},
                {"file", document_.file().name()},
                {"newFile", document_.newFile()},
                {"dirty", document_.dirty()},
                {"canUndo", document_.canUndo()},
                {"canRedo", document_.canRedo()},
                {"compiles", document_.compiles()},
                {"diagnostics", std::move(diagnostics)},
                {"text", document_.text()}};
  if (resync) state["resync"] = true;
  // The masks when this page has not seen them: a state sent meanwhile never undoes a switch.
  if (!sent_.mix || *sent_.mix != mix_ || resync) {
    state["mix"] = {{"solo", mix_.solo}, {"mute", mix_.mute}, {"dry", mix_.dry}};
  }
  std::string out = dumped(state);
  // The cached model text is spliced into the dumped state in place of its closing brace, so the
  // model is not re-serialized. For example, {"type":"state",...} becomes
  // {"type":"state",...,"song":{...}}.
  if (withSong) {
    out.pop_back();  // the closing brace
    out += ",\"song\":" + model() + "}";
  }
  return out;
}

const std::string& Studio::model() {
  // The model is rebuilt only when the song version changes, with the file name added to it.
  if (modelVersion_ != document_.songVersion()) {
    nlohmann::ordered_json m = songModel(*document_.song());
    m["file"] = document_.file().name();
    modelText_ = m.dump(-1, ' ', false, json::error_handler_t::replace);
    modelVersion_ = document_.songVersion();
  }
  return modelText_;
}

void Studio::sendState(bool resync) {
  uint64_t page = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Page 0 means no page drives, so nothing is sent.
    page = drivingPage_;
  }
  if (page == 0) return;
  if (sent_.page != page) {
    sent_ = Sent();
    sent_.page = page;
  }
  // The model changes far less often than the text (a comment, a value typed halfway): sent only
  // when it differs from what this page has.
  const bool withSong = model() != sent_.model;
  // resync forces a send even when nothing changed.
  const bool changed = withSong || document_.revision() != sent_.revision ||
                       document_.dirty() != sent_.dirty || document_.canUndo() != sent_.canUndo ||
                       document_.canRedo() != sent_.canRedo ||
                       document_.compiles() != sent_.compiles || sent_.mix != mix_;
  if (!changed && !resync) return;
  const std::string message = stateMessage(withSong, resync);
  // sent_ records what the page now has; when the song was not sent, the earlier model text is
  // kept.
  sent_ = Sent{page,
               document_.revision(),
               document_.dirty(),
               document_.canUndo(),
               document_.canRedo(),
               document_.compiles(),
               withSong ? model() : sent_.model,
               mix_};
  sendTo(page, message);
}

void Studio::carryOut(uint64_t page, const DocumentRequest& request, const std::string& type,
                      std::optional<int64_t> id) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (drivingPage_ != page) return;  // the page has gone, or another took over meanwhile
  }
  bool resync = false;
  Status done = std::visit(
      [&](const auto& r) -> Status {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::TextEdit>) {
          // A failed text edit sets resync, so the state that follows carries "resync" and the
          // whole mix.
          Status s = document_.editText(r.revision, r.from, r.to, r.insert);
          resync = !s.ok();
          return s;
        } else if constexpr (std::is_same_v<R, request::Undo>) {
          return document_.undo();
        } else if constexpr (std::is_same_v<R, request::Redo>) {
          return document_.redo();
        } else if constexpr (std::is_same_v<R, request::Save> ||
                             std::is_same_v<R, request::ResolveConflict>) {
          bool overwrite = false;
          if constexpr (std::is_same_v<R, request::ResolveConflict>) {
            // keepMine false takes the disk version; true saves over it.
            if (!r.keepMine) return document_.takeDiskVersion();
            overwrite = true;
          }
          auto outcome = document_.save(overwrite);
          if (!outcome) return outcome.status();
          // On a conflict the page gets both the disk text and its own text. Otherwise "written"
          // is false unless the outcome kind is Saved.
          if (outcome->kind == Document::SaveOutcome::Kind::Conflict) {
            sendTo(page, dumped({{"type", "conflict"},
                                 {"file", document_.file().name()},
                                 {"diskText", *outcome->diskText},
                                 {"text", document_.text()}}));
          } else {
            sendTo(page, dumped({{"type", "saved"},
                                 {"file", document_.file().name()},
                                 {"written", outcome->kind == Document::SaveOutcome::Kind::Saved},
                                 {"revision", document_.revision()}}));
          }
          return Status();
        } else if constexpr (std::is_same_v<R, request::Recover>) {
          return document_.recover(r.accept);
        } else if constexpr (std::is_same_v<R, request::Export>) {
          return exportSong(page, r);
        } else if constexpr (std::is_same_v<R, request::SetMix>) {
          return setMix(r);
        } else {
          // Every other request is a song edit: the document must be editable, and songEdits
          // translates the request against the compiled song.
          if (Status s = document_.editable(); !s.ok()) return s;
          auto edits = songEdits(document_.song()->compiled(), request);
          if (!edits) return edits.status();
          return document_.edit(*edits);
        }
      },
      request);
  if (!done.ok()) {
    // The error reply echoes the request's type and, when present, its id.
    const long long number = id.value_or(0);
    sendTo(page, errorReply(done, type, id ? &number : nullptr));
  }
  // The state goes out after every request, whether it succeeded or failed.
  sendState(resync);
  recovery_.want(document_.recoveryWish());
}

Status Studio::exportSong(uint64_t page, const request::Export& r) {
  if (!document_.song()) return Status::invalid("no song compiles yet: nothing to export");
  ExportJob job;
  job.request = r;
  job.song = document_.song()->compiled();
  job.title = document_.file().path();
  job.baseName = std::filesystem::path(document_.file().path()).stem().string();
  job.workers = exportWorkers_;
  static constexpr const char* WHAT[] = {"wav", "stems", "picture"};
  // WHAT is indexed in the order of the request's `what` values.
  const std::string what = WHAT[static_cast<int>(r.what)];
  // Runs when the export finishes and reports to the page that started it; sendTo drops the report
  // if that page no longer drives.
  auto started = exporter_.start(std::move(job), [this, page, what](const ExportDone& d) {
    json m = {{"type", "export"}, {"export", d.exportId}, {"what", what}};
    if (!d.status.ok()) {
      m["state"] = "failed";
      m["message"] = d.status.message();
    } else {
      m["state"] = "done";
      json files = json::array();
      for (const ExportFile& f : d.files) {
        files.push_back({{"id", f.id}, {"name", f.name}, {"bytes", f.bytes}});
      }
      m["files"] = std::move(files);
    }
    sendTo(page, dumped(m));
  });
  if (!started) return started.status();
  // The "running" message follows a successful start and carries the exporter's id.
  json m = {{"type", "export"}, {"export", *started}, {"what", what}, {"state", "running"}};
  if (r.from) m["from"] = rowJson(*r.from);
  if (r.to) m["to"] = rowJson(*r.to);
  sendTo(page, dumped(m));
  return Status();
}

Result<uint32_t> Studio::mutedFor(const songtool::TrackMasks& masks,
                                  const std::vector<uint8_t>* stream) {
  // roles_ is computed once per song and reset by mixFollowsSong. Without a stream given, the
  // current compiled song's bytes are used.
  if (!roles_) {
    if (stream == nullptr) {
      if (!document_.song()) return Status::invalid("no song compiles yet");
      stream = &document_.song()->compiled().bytes;
    }
    auto roles = songtool::trackRoles(*stream);
    if (!roles) return roles.status();
    roles_ = std::move(*roles);
  }
  return songtool::resolveTrackMasks(*roles_, masks);
}

Status Studio::setMix(const request::SetMix& r) {
  // The candidate masks are checked through mutedFor before mix_ is replaced, so a refused switch
  // leaves the mix as it was.
  songtool::TrackMasks next = mix_;
  using request::MixSwitch;
  (r.which == MixSwitch::Solo   ? next.solo
   : r.which == MixSwitch::Mute ? next.mute
                                : next.dry) = r.tracks;
  auto muted = mutedFor(next);
  if (!muted) return muted.status();
  mix_ = next;
  session_.setMutedTracks(*muted);
  return Status();
}

void Studio::mixFollowsSong(const std::vector<uint8_t>& stream) {
  // The roles are reset so they are recomputed from the new stream.
  roles_.reset();
  if (mix_ == songtool::TrackMasks{}) return;
  if (!mutedFor({}, &stream)) return;  // the session took the song: its model loads
  const int count = static_cast<int>(roles_->routes.size());
  // Example: with 5 tracks, kept is 0b11111; a master at 4 makes it 0b01111. At 32 tracks or more
  // all bits are kept, avoiding a shift by the width of the type.
  uint32_t kept = count >= 32 ? ~0u : (1u << count) - 1u;
  if (roles_->master >= 0) kept &= ~(1u << roles_->master);
  // Bits for tracks the new song lacks, and for its master, are cleared from every mask.
  mix_ = {mix_.solo & kept, mix_.mute & kept, mix_.dry & kept};
  // If the masks cannot be resolved, the muted tracks are left as they were.
  if (auto muted = mutedFor(mix_)) session_.setMutedTracks(*muted);
}

void Studio::reportFault(const Status& fault) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Written from the render thread: the driving page's connection is alive while it drives
  // (disconnected() takes this mutex before it lets the connection go).
  if (driving_ != nullptr) driving_->sendText(errorReply(fault));
}

}  // namespace corv::studio
