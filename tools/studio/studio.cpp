#include "tools/studio/studio.h"

#include <nlohmann/json.hpp>

#include "engine/base/constants.h"
#include "tools/studio/message_handler.h"
#include "tools/studio/pcm_chunk.h"

namespace corv::studio {

// One page's actions: each message acts for the page that sent it.
class Studio::Session final : public StudioActions {
 public:
  Session(Studio& studio, Client& client) : studio_(studio), client_(client), handler_(*this) {}
  void handle(std::string_view text) {
    if (std::optional<std::string> reply = handler_.handle(text)) client_.sendText(*reply);
  }
  Status startAudio(int64_t sampleRate) override { return studio_.startAudio(client_, sampleRate); }
  Status played(int64_t frame) override { return studio_.played(client_, frame); }
  Status play() override { return studio_.transport(client_, true); }
  Status stop() override { return studio_.transport(client_, false); }

 private:
  Studio& studio_;
  Client& client_;
  MessageHandler handler_;
};

Studio::Studio(BlockSource& source, SongSummary song, bool device, PcmStreamOptions stream)
    : source_(source), song_(std::move(song)), device_(device), streamOptions_(stream) {}

Studio::~Studio() {
  const std::lock_guard<std::mutex> lock(mutex_);
  stream_.reset();
}

void Studio::connected(Client& client) {
  bool playing = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stream_.reset();  // the previous page's audio ends before this page's begins
    // The previous page's connection lives until its disconnected(), which waits for this mutex.
    if (driving_ != nullptr) {
      driving_->sendText(errorReply(
          Status::invalid("another page has taken over the studio: reload to drive it here")));
    }
    sessions_[&client] = std::make_unique<Session>(*this, client);
    driving_ = &client;
    playing = playing_;
  }
  const nlohmann::json hello = {
      {"type", "hello"},
      {"protocol", 1},
      {"audio", device_ ? "device" : "page"},
      {"sampleRate", SAMPLE_RATE},
      {"blockFrames", BLOCK_FRAMES},
      {"pcm",
       {{"magic", PCM_CHUNK_MAGIC},
        {"headerBytes", PCM_CHUNK_HEADER_BYTES},
        {"blockBytes", PCM_CHUNK_BLOCK_BYTES}}},
      {"playing", playing},
      {"song", {{"file", song_.file}, {"text", song_.text}, {"tracks", song_.tracks}}},
  };
  client.sendText(hello.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Studio::message(Client& client, std::string_view text) {
  Session* session = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(&client);
    if (it != sessions_.end()) session = it->second.get();
  }
  // The session lives until this connection's own thread reports it closed.
  if (session != nullptr) session->handle(text);
}

void Studio::disconnected(Client& client) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (driving_ == &client) {
    stream_.reset();  // joins the streaming thread: nothing writes to the client after this
    driving_ = nullptr;
  }
  sessions_.erase(&client);
}

Status Studio::checkDriving(const Client& client) const {
  if (driving_ != &client) {
    return Status::invalid("another page has taken over the studio: reload to drive it here");
  }
  return Status();
}

Status Studio::startAudio(Client& client, int64_t) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (Status s = checkDriving(client); !s.ok()) return s;
  if (device_) {
    return Status::invalid(
        "the studio plays on the sound device (--device): no audio is "
        "streamed to the page");
  }
  if (stream_) return Status::invalid("the audio stream is already running");
  PcmStream::Callbacks callbacks;
  callbacks.send = [&client](const std::vector<uint8_t>& chunk) {
    return client.sendBinary(chunk);
  };
  callbacks.fault = [&client](const Status& fault) { client.sendText(errorReply(fault)); };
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

Status Studio::transport(Client& client, bool play) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (Status s = checkDriving(client); !s.ok()) return s;
    if (play) {
      source_.playFromStart();
    } else {
      source_.stop();
    }
    playing_ = play;
  }
  const nlohmann::json state = {{"type", "transport"}, {"playing", play}};
  client.sendText(state.dump());
  return Status();
}

void Studio::reportFault(const Status& fault) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Written from the render thread: the driving page's connection is alive while it drives
  // (disconnected() takes this mutex before it lets the connection go).
  if (driving_ != nullptr) driving_->sendText(errorReply(fault));
}

}  // namespace corv::studio
