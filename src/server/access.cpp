// Who may do what: the remote-access gate around the whole table, the
// control check around one route, and the command route's access levels.
#include "server/access.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "appsettings/settings.h"
#include "base/random.h"
#include "base/text.h"
#include "server/reply.h"
#include "server/server.h"

namespace quarro::server {

namespace {

// The host part of "host:port" / "[host]:port"; false when it does not split.
bool splitHost(std::string_view addr, std::string& host) {
  if (addr.empty()) return false;
  if (addr.front() == '[') {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = addr.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    host = std::string(addr.substr(1, close - 1));
    return true;
  }
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return false;
  if (addr.substr(0, colon).find(':') != std::string_view::npos) return false;  // bare IPv6 needs brackets
  host = std::string(addr.substr(0, colon));
  return true;
}

bool changesState(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

// The purpose prefix of the remote code: the code is used for nothing else.
constexpr std::string_view kRemotePurpose = "remote:";

}  // namespace

bool scorerMay(std::string_view type) {
  return type == "rally" || type == "goal" || type == "frame" || type == "undo" || type == "timeout";
}

bool peerIsLoopback(std::string_view remoteAddr) {
  std::string host;
  if (!splitHost(remoteAddr, host)) return false;
  // A zone ("fe80::1%eth0") is never loopback.
  if (host.find('%') != std::string::npos) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

bool hostIsLiteralOrLocal(std::string_view host) {
  if (host.empty()) return true;  // no browser leaves it out, so no page can use this
  std::string name;
  if (host.front() == '[') {
    if (!splitHost(host, name)) {
      if (host.back() != ']') return false;
      name = std::string(host.substr(1, host.size() - 2));
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1;
  }
  size_t colon = host.rfind(':');
  name = std::string(colon == std::string_view::npos ? host : host.substr(0, colon));
  if (colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    for (char c : port)
      if (c < '0' || c > '9') return false;
  }
  if (base::equalFold(name, "localhost")) return true;
  in_addr v4{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1;
}

bool tokensEqual(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

bool Access::isLoopback(const Request& r) const {
  // The peer decides alone (never a forwarding header). The Host check keeps
  // a page that a rebinding name points at this machine from passing as local.
  return peerIsLoopback(r.remoteAddr) && hostIsLiteralOrLocal(r.header("Host"));
}

bool Access::remoteAllowed() const { return settings_ == nullptr || settings_->PhoneControl(); }

std::string Access::requestToken(const Request& r) {
  std::string h = r.header("X-ZUMRA-Token");
  if (!h.empty()) return h;
  return r.query("token");
}

Handler Access::requireControl(Handler next) const {
  return [this, next = std::move(next)](Request& r, Response& w) {
    if (!isLoopback(r) && !tokensEqual(requestToken(r), token_)) return fail(w, base::Error::make(ErrUnauthorized));
    next(r, w);
  };
}

Level Access::level(const Request& r) const {
  if (isLoopback(r)) return levelControl;
  std::string t = requestToken(r);
  if (tokensEqual(t, token_)) return levelControl;
  std::string scorer = scorerToken();
  if (scorer.empty()) return levelNone;
  return tokensEqual(t, scorer) ? levelScorer : levelNone;
}

Handler Access::gate(Handler next) const {
  return [this, next = std::move(next)](Request& r, Response& w) {
    if (!isLoopback(r) && !remoteAllowed())
      return fail(w, base::Error::plain(ErrForbidden, "Điều khiển từ thiết bị khác đang tắt trong Cài đặt."));
    // A page of another site that this browser shows must not drive the
    // program: a change from a foreign origin is refused whoever the peer is.
    if (changesState(r.method) && r.headers.has("Origin")) {
      std::string own = "http://" + r.header("Host");
      if (!base::equalFold(r.header("Origin"), own))
        return fail(w, base::Error::make(ErrForbidden, "cross-origin request"));
    }
    next(r, w);
  };
}

std::string Access::remoteCode() const {
  std::string data(kRemotePurpose);
  data += token_;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(out), 6));
}

}  // namespace quarro::server
