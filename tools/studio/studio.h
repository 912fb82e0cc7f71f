// The studio: the song being edited (a Document), the live session that plays it through a
// BlockSource, and the pages connected to it. The newest page is the one that drives it (a reload
// or a second tab takes over; the older page is told so and its messages are refused). Its audio
// is streamed to it (PcmStream) or, with a sound device, played here (DeviceOutput).
//
// Each page's messages go through its own MessageHandler. Transport, auditions and the audio's
// flow control act at once on the connection's thread; every change of the song (and its saving,
// recovery and export) is carried out in order on the document thread, which compiles, hands a
// song that compiles to the live session, answers refusals, and sends the driving page the new
// `state`. The recovery file follows the document on a thread of its own (recovery_keeper.h);
// exports render on theirs (exporter.h). The mixer's solo, mute and dry masks are the document
// thread's too (resolved against each song handed on); the meters' `levels` go to the driving page
// from a thread of their own, about 30 times a second.
//
// Threading: the server's connection threads call the ClientHandler methods; one mutex guards the
// pages and the stream. The document is touched only by the document thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/live/live_session.h"
#include "tools/songtool/track_selection.h"
#include "tools/studio/block_source.h"
#include "tools/studio/document.h"
#include "tools/studio/exporter.h"
#include "tools/studio/meter_thread.h"
#include "tools/studio/pcm_stream.h"
#include "tools/studio/recovery_keeper.h"
#include "tools/studio/studio_actions.h"
#include "tools/studio/studio_server.h"
#include "tools/studio/task_queue.h"

namespace corv::studio {

struct StudioParts {
  BlockSource& source;   // the audio, and its transport
  LiveSession& session;  // what plays: songs handed on, auditions
  Document& document;    // the song; its play hook is set by the studio
  bool device = false;   // audio on the sound device (the caller's DeviceOutput)
  PcmStreamOptions stream{};
  int exportWorkers = 9;
  std::chrono::milliseconds recoveryDelay = RecoveryKeeper::DELAY;
  MeterThread* meters = nullptr;  // fed each Block the source renders; null: no `levels`
};

class Studio final : public ClientHandler {
 public:
  explicit Studio(StudioParts parts);
  ~Studio() override;

  void connected(Client& client) override;
  void message(Client& client, std::string_view text) override;
  void disconnected(Client& client) override;
  std::optional<Download> download(std::string_view id) override;

  // A fault the source reported (device output): told to the driving page.
  void reportFault(const Status& fault);
  // Before the studio stops (Ctrl-C): the document's work is finished and the recovery file
  // written now, so that nothing accepted is lost; the song's file is left as it is.
  void shutdown();
  // Waits until every request posted so far has been carried out (tests).
  void settle();

 private:
  class Session;
  friend class Session;

  // Connection threads.
  Status startAudio(Client& client, int64_t sampleRate);
  Status played(Client& client, int64_t frame);
  Status play(Client& client, const PlayRequest& request);
  Status stop(Client& client);
  Status note(Client& client, bool on, int track, int note, int velocity, int voice);
  Status liveVolume(Client& client, int track, int volume);
  Status scopeTrack(Client& client, int track);
  Status setParamLive(Client& client, int track, int module, int param, int64_t raw);
  Status post(Session& session, DocumentRequest request, std::string type,
              std::optional<int64_t> id);
  Status checkDriving(const Client& client) const;  // with mutex_ held
  void sendTransport(Client& client, bool playing, const std::optional<PlayRequest>& range);

  // The document thread.
  void carryOut(uint64_t page, const DocumentRequest& request, const std::string& type,
                std::optional<int64_t> id);
  Status exportSong(uint64_t page, const request::Export& request);
  Status setMix(const request::SetMix& request);
  // The tracks the session leaves out for `masks`, against the song `stream` (null: the
  // document's); an error for a mask the song does not fit.
  Result<uint32_t> mutedFor(const songtool::TrackMasks& masks,
                            const std::vector<uint8_t>* stream = nullptr);
  // Each song handed to the session: the masks follow it (bits of tracks it no longer has go).
  void mixFollowsSong(const std::vector<uint8_t>& stream);
  // Sends the state when anything it says has changed (always when `resync`), with the song
  // model when that changed.
  void sendState(bool resync = false);
  std::string stateMessage(bool withSong, bool resync);
  const std::string& model();
  // Sends to the page `page` while it drives the studio.
  void sendTo(uint64_t page, const std::string& text);
  // The levels thread.
  void sendLevels();

  BlockSource& source_;
  LiveSession& session_;
  Document& document_;
  const bool device_;
  const PcmStreamOptions streamOptions_;
  const int exportWorkers_;

  mutable std::mutex mutex_;
  std::map<const Client*, std::unique_ptr<Session>> sessions_;
  Client* driving_ = nullptr;
  uint64_t drivingPage_ = 0;  // the driving page's number (0: none)
  uint64_t nextPage_ = 1;
  std::atomic<bool> playing_{false};
  std::unique_ptr<PcmStream> stream_;  // the driving page's audio

  // The document thread's own.
  struct Sent {
    uint64_t page = 0;
    int64_t revision = -1;
    bool dirty = false, canUndo = false, canRedo = false, compiles = false;
    std::string model;  // the song model's JSON
    std::optional<songtool::TrackMasks> mix;
  } sent_;
  songtool::TrackMasks mix_;
  std::optional<songtool::TrackRoles> roles_;  // of the song the session plays; none: not known
  int64_t modelVersion_ = -1;                  // the document's song version that modelText_ shows
  std::string modelText_;

  RecoveryKeeper recovery_;
  Exporter exporter_;
  MeterThread* const meters_;
  std::mutex levelsMutex_;
  std::condition_variable levelsWake_;
  bool levelsStopping_ = false;
  bool lastLevelsSound_ = false;  // the levels thread's own
  TaskQueue documentThread_;      // its tasks use everything above
  std::thread levelsThread_;      // last: it sends through everything above
};

}  // namespace corv::studio
