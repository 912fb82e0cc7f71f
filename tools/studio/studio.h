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
// exports render on theirs (exporter.h).
//
// Threading: the server's connection threads call the ClientHandler methods; one mutex guards the
// pages and the stream. The document is touched only by the document thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/live/live_session.h"
#include "tools/studio/block_source.h"
#include "tools/studio/document.h"
#include "tools/studio/exporter.h"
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
  Status setParamLive(Client& client, int track, int module, int param, int64_t raw);
  Status post(Session& session, DocumentRequest request, std::string type,
              std::optional<int64_t> id);
  Status checkDriving(const Client& client) const;  // with mutex_ held
  void sendTransport(Client& client, bool playing, const std::optional<PlayRequest>& range);

  // The document thread.
  void carryOut(uint64_t page, const DocumentRequest& request, const std::string& type,
                std::optional<int64_t> id);
  Status exportSong(uint64_t page, const request::Export& request);
  // Sends the state when anything it says has changed (always when `resync`), with the song
  // model when that changed.
  void sendState(bool resync = false);
  std::string stateMessage(bool withSong, bool resync);
  const std::string& model();
  // Sends to the page `page` while it drives the studio.
  void sendTo(uint64_t page, const std::string& text);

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
  } sent_;
  int64_t modelVersion_ = -1;  // the document's song version that modelText_ shows
  std::string modelText_;

  RecoveryKeeper recovery_;
  Exporter exporter_;
  TaskQueue documentThread_;  // last: its tasks use everything above
};

}  // namespace corv::studio
