// The studio: the song being worked on, the BlockSource that renders it, and the pages connected
// to it. The newest page is the one that drives it (a reload or a second tab takes over; the
// older page is told so and its messages are refused). Its audio is streamed to it (PcmStream)
// or, with a sound device, played here (DeviceOutput). Each page's messages go through its own
// MessageHandler to a session that carries them out for that page.
// Threading: the server's connection threads call the ClientHandler methods; one mutex guards the
// pages and the stream.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/studio/block_source.h"
#include "tools/studio/device_output.h"
#include "tools/studio/pcm_stream.h"
#include "tools/studio/studio_server.h"

namespace corv::studio {

// What the page is told of the song when it connects.
struct SongSummary {
  std::string file;  // the song file's name
  std::string text;  // its YAML text
  std::vector<std::string> tracks;
};

class Studio final : public ClientHandler {
 public:
  // With `device`, audio is played on the sound device by the caller's DeviceOutput; otherwise it
  // is streamed to the driving page.
  Studio(BlockSource& source, SongSummary song, bool device, PcmStreamOptions stream = {});
  ~Studio() override;

  void connected(Client& client) override;
  void message(Client& client, std::string_view text) override;
  void disconnected(Client& client) override;

  // A fault the source reported (device output): told to the driving page.
  void reportFault(const Status& fault);

 private:
  class Session;
  friend class Session;

  Status startAudio(Client& client, int64_t sampleRate);
  Status played(Client& client, int64_t frame);
  Status transport(Client& client, bool play);
  Status checkDriving(const Client& client) const;  // with mutex_ held

  BlockSource& source_;
  const SongSummary song_;
  const bool device_;
  const PcmStreamOptions streamOptions_;
  mutable std::mutex mutex_;
  std::map<const Client*, std::unique_ptr<Session>> sessions_;
  Client* driving_ = nullptr;
  bool playing_ = false;
  std::unique_ptr<PcmStream> stream_;  // the driving page's audio
};

}  // namespace corv::studio
