// The studio's HTTP and WebSocket server (civetweb), bound to 127.0.0.1 only: the page's files at
// "/" (compiled in, static_files.h), its WebSocket at "/ws" on the same port, and the exports'
// downloads at "/export/ID". Every request,
// the WebSocket upgrade included, passes the access guard (access_guard.h) first; a refused one
// gets 403 and reaches nothing else. Every response carries the isolation headers the page needs
// for a SharedArrayBuffer (COOP/COEP) and a strict Content-Security-Policy.
// Threading: civetweb's worker threads call the ClientHandler, one thread per connection for its
// whole life (connected, every message, disconnected, in that order). A Client may be written to
// from any thread until disconnected() returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/status.h"

struct mg_context;
struct mg_connection;

namespace corv::studio {

class Client {
 public:
  virtual ~Client() = default;
  // False when the connection is gone.
  virtual bool sendText(std::string_view text) = 0;
  virtual bool sendBinary(const std::vector<uint8_t>& data) = 0;
};

// A file the page may download: "/export/ID?token=..." names it by the id alone.
struct Download {
  std::string path;
  std::string name;  // offered as the file's name
  std::string contentType;
};

class ClientHandler {
 public:
  virtual ~ClientHandler() = default;
  virtual void connected(Client& client) = 0;
  virtual void message(Client& client, std::string_view text) = 0;
  // After this returns nothing may write to the client.
  virtual void disconnected(Client& client) = 0;
  // The download of that id, or nothing (404).
  virtual std::optional<Download> download(std::string_view id) {
    (void)id;
    return std::nullopt;
  }
};

class StudioServer {
 public:
  StudioServer(ClientHandler& handler, std::string token);
  ~StudioServer();  // stops the server (closing every connection)
  StudioServer(const StudioServer&) = delete;
  StudioServer& operator=(const StudioServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port).
  Status start(int port);
  int port() const { return port_; }
  // The page's address with the token.
  std::string address() const;

  // For civetweb's callbacks.
  int onRequest(mg_connection* conn);
  ClientHandler& handler() { return handler_; }

 private:
  ClientHandler& handler_;
  const std::string token_;
  int port_ = 0;
  // The security headers of every response, "Name: value\r\n" each; the page's own response adds
  // a nonce that lets its code editor's style sheets in.
  std::string headers(std::string_view styleNonce = {}) const;
  mg_context* context_ = nullptr;
};

}  // namespace corv::studio
