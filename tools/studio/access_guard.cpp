/*
 * Checks a request's facts against the studio's access rules and makes the per-run token.
 * refusal() tests in a fixed order (method, Host, Origin, then the token in the query) and returns
 * the reason for the first check that fails. randomHex() fills its bytes from getrandom and
 * hex-encodes them. sameToken() goes through the whole expected token instead of stopping at the
 * first difference.
 */
#include "tools/studio/access_guard.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace corv::studio {
namespace {

// Folds only ASCII A-Z; any other byte must match exactly, and strings of different lengths never
// match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Every value of `name` in a raw query string (a=1&b=2).
int queryValues(std::string_view query, std::string_view name, std::string_view* first) {
  int found = 0;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      if (found++ == 0) *first = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return found;
}

}  // namespace

Result<std::string> randomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  size_t got = 0;
  while (got < count) {
    // getrandom may return fewer bytes than asked, so the loop asks again for the rest; an
    // interrupted call is simply retried.
    const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Status::io(std::string("no random source: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // Each byte becomes two digits, high nibble first (0xa5 gives "a5"), so the token has 2 ×
    // count characters.
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

bool sameToken(std::string_view given, std::string_view expected) {
  // A length mismatch is noted here, but the loop still runs over the expected token's full
  // length, reading 0 past the end of `given`.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= g ^ static_cast<unsigned char>(expected[i]);
  }
  // An empty expected token matches nothing, so no request passes without a token having been
  // made.
  return difference == 0 && !expected.empty();
}

std::optional<std::string> refusal(const RequestFacts& r, std::string_view token, int port) {
  if (r.method != "GET" && r.method != "HEAD") {
    return "method " + std::string(r.method.substr(0, 16)) + " is not served";
  }
  const std::string portText = ":" + std::to_string(port);
  if (!r.host) return std::string("no Host");
  // With port 8080, "LOCALHOST:8080" passes but "localhost" without the port, or any other port,
  // is refused.
  const bool hostOk = equalsIgnoringCase(*r.host, "127.0.0.1" + portText) ||
                      equalsIgnoringCase(*r.host, "localhost" + portText);
  if (!hostOk) return "foreign Host " + std::string(r.host->substr(0, 64));
  if (r.webSocket && !r.origin) return std::string("a WebSocket upgrade without Origin");
  if (r.origin && !equalsIgnoringCase(*r.origin, "http://" + std::string(*r.host))) {
    return "foreign Origin " + std::string(r.origin->substr(0, 64));
  }
  std::string_view given;
  const int tokens = queryValues(r.query, "token", &given);
  if (tokens == 0) return std::string("no token");
  // A repeated token is refused outright rather than choosing which of its values counts.
  if (tokens > 1) return std::string("more than one token");
  if (!sameToken(given, token)) return std::string("wrong token");
  return std::nullopt;
}

}  // namespace corv::studio
