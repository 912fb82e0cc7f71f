// Who may talk to the studio's server: a request must name the per-run token (in its query as
// token=...), come to Host 127.0.0.1:PORT or localhost:PORT, and, when it carries an Origin (a
// WebSocket upgrade must), come from that same origin. So no other web page the browser shows and
// no other local user without the printed address can drive the studio. Pure functions on the
// request's facts: no sockets, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/status.h"

namespace corv::studio {

// `bytes` bytes from the operating system's random source, as hex digits; an Io error when the
// source cannot be read.
Result<std::string> randomHex(size_t bytes);
// A fresh token of 256 bits.
inline Result<std::string> makeAccessToken() { return randomHex(32); }

// Compares in time that depends only on the expected token's length, not on where they differ.
bool sameToken(std::string_view given, std::string_view expected);

struct RequestFacts {
  std::string_view method;
  std::string_view query;  // the raw query string, without '?'
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  bool webSocket = false;  // an upgrade to a WebSocket
};

// Why the request is refused (to log; the client gets only 403), or nothing when it is allowed.
std::optional<std::string> refusal(const RequestFacts& request, std::string_view token, int port);

}  // namespace corv::studio
