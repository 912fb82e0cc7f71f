/*
 * Serves the page and its WebSocket through civetweb. start() passes `this` to mg_start as user
 * data, so each C callback finds the StudioServer through serverOf and hands HTTP requests to
 * onRequest and WebSocket events to the ClientHandler. onRequest runs the access guard first, then
 * routes /ws, /export/ and the compiled-in static files, writing each response by hand with the
 * headers() block. Each WebSocket connection owns one ConnectionClient, created when its handshake
 * completes and deleted on close, and kept as civetweb's per-connection data.
 */
#include "tools/studio/studio_server.h"

#include <civetweb.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <mutex>

#include "tools/studio/access_guard.h"
#include "tools/studio/static_files.h"

namespace corv::studio {
namespace {

constexpr std::string_view TOKEN_MARK = "__STUDIO_TOKEN__";
constexpr std::string_view NONCE_MARK = "__STUDIO_NONCE__";

// The search resumes just past the inserted value, so the inserted text is never searched again;
// for example "x__STUDIO_TOKEN__y" with token "ab" becomes "xaby", and the next find starts at
// "y".
void replaceAll(std::string& text, std::string_view mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), value);
    at += value.size();
  }
}

// A write counts as sent only when civetweb reports more than zero bytes written.
class ConnectionClient final : public Client {
 public:
  explicit ConnectionClient(mg_connection* conn) : conn_(conn) {}
  bool sendText(std::string_view text) override {
    return mg_websocket_write(conn_, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size()) > 0;
  }
  bool sendBinary(const std::vector<uint8_t>& data) override {
    return mg_websocket_write(conn_, MG_WEBSOCKET_OPCODE_BINARY,
                              reinterpret_cast<const char*>(data.data()), data.size()) > 0;
  }

 private:
  mg_connection* conn_;
};

StudioServer& serverOf(const mg_connection* conn) {
  return *static_cast<StudioServer*>(mg_get_user_data(mg_get_context(conn)));
}

std::optional<std::string_view> header(const mg_connection* conn, const char* name) {
  const char* value = mg_get_header(conn, name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Content-Length is the whole body's size even when withBody is false, so a HEAD response reports
// the size a GET would get; each header in `headers` must already end in CRLF.
void respond(mg_connection* conn, const std::string& headers, int status, std::string_view type,
             std::string_view body, bool withBody) {
  mg_printf(conn,
            "HTTP/1.1 %d %s\r\nContent-Type: %.*s\r\nContent-Length: %zu\r\n%s"
            "Connection: close\r\n\r\n",
            status, mg_get_response_code_text(conn, status), static_cast<int>(type.size()),
            type.data(), body.size(), headers.c_str());
  if (withBody) mg_write(conn, body.data(), body.size());
}

// civetweb takes a nonzero return as a request already answered with that status; onRequest
// returns 0 only for a /ws upgrade that it leaves to civetweb.
int onBeginRequest(mg_connection* conn) {
  try {
    return serverOf(conn).onRequest(conn);
  } catch (const std::exception& e) {
    // No exception may leave a callback into civetweb (a C library).
    std::cerr << "songtool studio: " << e.what() << "\n";
    mg_send_http_error(conn, 500, "%s", "internal error\n");
    return 500;
  }
}

// Returning 1 tells civetweb the message is handled, so civetweb does not log it again itself.
int onLogMessage(const mg_connection*, const char* message) {
  std::cerr << "songtool studio: server: " << message << "\n";
  return 1;
}

int onWebSocketConnect(const mg_connection*, void*) { return 0; }  // checked in onRequest

// The client becomes the connection's data before connected() runs, so the data callback finds it
// from the first message on.
void onWebSocketReady(mg_connection* conn, void*) {
  auto* client = new ConnectionClient(conn);
  mg_set_user_connection_data(conn, client);
  serverOf(conn).handler().connected(*client);
}

int onWebSocketData(mg_connection* conn, int bits, char* data, size_t size, void*) {
  auto* client = static_cast<ConnectionClient*>(mg_get_user_connection_data(conn));
  // Returning 0 makes civetweb close the connection, here when no client is attached.
  if (client == nullptr) return 0;
  // The low four bits are the frame's opcode; the FIN and reserved bits above them are masked off.
  switch (bits & 0x0f) {
    case MG_WEBSOCKET_OPCODE_TEXT:
      try {
        serverOf(conn).handler().message(*client, std::string_view(data, size));
      } catch (const std::exception& e) {
        // No exception may leave a callback into civetweb; the connection ends instead.
        std::cerr << "songtool studio: " << e.what() << "\n";
        return 0;
      }
      return 1;
    case MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE:
      return 0;
    case MG_WEBSOCKET_OPCODE_PING:
      mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_PONG, data, size);
      return 1;
    case MG_WEBSOCKET_OPCODE_PONG:
      return 1;
    default:
      // Binary and fragmented messages: the page sends neither; a fragment could not be
      // checked whole, so the connection ends.
      client->sendText(R"({"type":"error","message":"only whole text messages are accepted"})");
      return 0;
  }
}

// The handler lets go of the client before it is freed, and clearing the connection's data keeps
// any later callback from reaching the freed object.
void onWebSocketClose(const mg_connection* conn, void*) {
  auto* client = static_cast<ConnectionClient*>(mg_get_user_connection_data(conn));
  if (client == nullptr) return;
  serverOf(conn).handler().disconnected(*client);
  mg_set_user_connection_data(conn, nullptr);
  delete client;
}

}  // namespace

StudioServer::StudioServer(ClientHandler& handler, std::string token)
    : handler_(handler), token_(std::move(token)) {
  // The library is set up once per process, however many servers are built.
  static std::once_flag init;
  std::call_once(init, [] { mg_init_library(0); });
}

StudioServer::~StudioServer() {
  if (context_ != nullptr) mg_stop(context_);
}

Status StudioServer::start(int port) {
  // With port 0 the system picks a free port, which start() reads back below.
  const std::string ports = "127.0.0.1:" + std::to_string(port);
  const char* options[] = {"listening_ports",
                           ports.c_str(),
                           "num_threads",
                           "8",
                           "access_control_list",
                           "-0.0.0.0/0,+127.0.0.1",
                           "request_timeout_ms",
                           "10000",
                           "websocket_timeout_ms",
                           "30000",
                           "enable_websocket_ping_pong",
                           "yes",
                           nullptr};
  mg_callbacks callbacks;
  // Zeroed, so every callback not set here stays null and civetweb uses its default behaviour for
  // it.
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.begin_request = onBeginRequest;
  callbacks.log_message = onLogMessage;
  context_ = mg_start(&callbacks, this, options);
  if (context_ == nullptr) {
    return Status::io("cannot listen on 127.0.0.1:" + std::to_string(port) +
                      (port == 0 ? "" : " (is the port in use?)"));
  }
  // With port 0, port_ becomes the port the system chose; only the first entry is read, and only
  // one address is configured.
  mg_server_port listening[4];
  const int n = mg_get_server_ports(context_, 4, listening);
  if (n < 1) return Status::io("the server reports no listening port");
  port_ = listening[0].port;
  mg_set_websocket_handler(context_, "/ws", onWebSocketConnect, onWebSocketReady, onWebSocketData,
                           onWebSocketClose, nullptr);
  return Status();
}

std::string StudioServer::headers(std::string_view styleNonce) const {
  const std::string p = std::to_string(port_);
  const std::string styles =
      styleNonce.empty() ? "'self'" : "'self' 'nonce-" + std::string(styleNonce) + "'";
  return "Cross-Origin-Opener-Policy: same-origin\r\n"
         "Cross-Origin-Embedder-Policy: require-corp\r\n"
         "Cross-Origin-Resource-Policy: same-origin\r\n"
         "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src " +
         styles + "; img-src 'self'; connect-src 'self' ws://127.0.0.1:" + p +
         " ws://localhost:" + p +
         "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Referrer-Policy: no-referrer\r\n"
         "Cache-Control: no-store\r\n";
}

std::string StudioServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

int StudioServer::onRequest(mg_connection* conn) {
  const mg_request_info* info = mg_get_request_info(conn);
  // local_uri is the path without its query string; the query goes to the guard separately in
  // facts.query.
  const std::string_view path = info->local_uri != nullptr ? info->local_uri : "";
  const std::optional<std::string_view> upgrade = header(conn, "Upgrade");
  RequestFacts facts;
  facts.method = info->request_method != nullptr ? info->request_method : "";
  facts.query = info->query_string != nullptr ? info->query_string : "";
  facts.host = header(conn, "Host");
  facts.origin = header(conn, "Origin");
  // A request counts as a WebSocket when it asks to upgrade or targets /ws, so the guard is told
  // of a WebSocket even for a /ws request without the header.
  facts.webSocket = upgrade.has_value() || path == "/ws";
  const bool head = facts.method == "HEAD";
  if (const std::optional<std::string> why = refusal(facts, token_, port_)) {
    // Method and path are cut to 16 and 64 bytes, which keeps each log line short.
    std::cerr << "songtool studio: refused " << facts.method.substr(0, 16) << " "
              << path.substr(0, 64) << ": " << *why << "\n";
    respond(conn, headers(), 403, "text/plain; charset=utf-8", "forbidden\n", !head);
    return 403;
  }
  if (path == "/ws") {
    if (upgrade && facts.method == "GET") return 0;  // civetweb completes the WebSocket handshake
    respond(conn, headers(), 400, "text/plain; charset=utf-8", "a WebSocket only\n", !head);
    return 400;
  }
  if (path.starts_with("/export/")) {
    // substr(8) drops "/export/", so "/export/a1" asks the handler for "a1".
    const std::optional<Download> d = handler_.download(path.substr(8));
    // An unknown id gets 404, and so does any method but GET, HEAD included.
    if (!d || facts.method != "GET") {
      respond(conn, headers(), 404, "text/plain; charset=utf-8", "not found\n", !head);
      return 404;
    }
    struct stat st {};
    // stat gives the size for Content-Length; a file gone since the handler named it gets 404.
    if (::stat(d->path.c_str(), &st) != 0) {
      respond(conn, headers(), 404, "text/plain; charset=utf-8", "not found\n", !head);
      return 404;
    }
    // The name is the studio's own (letters, digits, '.', '-', '_'), never the page's.
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %lld\r\n"
              "Content-Disposition: attachment; filename=\"%s\"\r\n%sConnection: close\r\n\r\n",
              d->contentType.c_str(), static_cast<long long>(st.st_size), d->name.c_str(),
              headers().c_str());
    mg_send_file_body(conn, d->path.c_str());
    return 200;
  }
  const StaticFile* file = findStaticFile(path);
  if (file == nullptr) {
    respond(conn, headers(), 404, "text/plain; charset=utf-8", "not found\n", !head);
    return 404;
  }
  const std::string_view type = contentType(file->path);
  // A copy, since the HTML's marks are replaced in it.
  std::string body(reinterpret_cast<const char*>(file->data), file->size);
  std::string nonce;
  // The page names its scripts, style sheet and icon with the token, which it passes on to its
  // WebSocket too; the style nonce is new for every load of it.
  if (type.starts_with("text/html")) {
    Result<std::string> fresh = randomHex(16);
    if (!fresh) {
      respond(conn, headers(), 500, "text/plain; charset=utf-8", fresh.status().toString() + "\n",
              !head);
      return 500;
    }
    nonce = std::move(*fresh);
    replaceAll(body, TOKEN_MARK, token_);
    replaceAll(body, NONCE_MARK, nonce);
  }
  // Only an HTML response carries a nonce; every other file gets headers() with style-src 'self'
  // alone.
  respond(conn, headers(nonce), 200, type, body, !head);
  return 200;
}

}  // namespace corv::studio
