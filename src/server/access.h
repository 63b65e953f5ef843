#pragma once
// Who may do what: the control token, the scorer token and the remote-access
// switch, and the checks built on them. Route files take it by const
// reference; the server owns the one instance, so it outlives every handler.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "server/http.h"

namespace quarro::appsettings {
class Store;
}

namespace quarro::server {

// Access levels of the command route.
enum Level { levelNone = 0, levelScorer = 1, levelControl = 2 };

// The command types a scorer link may send.
bool scorerMay(std::string_view commandType);

// Equal length, then every byte, in time that depends on the length only.
// An empty expected token never matches.
bool tokensEqual(std::string_view given, std::string_view expected);
// Whether the socket's peer is a loopback address (127.0.0.0/8, ::1, or an
// IPv4-mapped 127 address); remoteAddr is "host:port" or "[host]:port".
bool peerIsLoopback(std::string_view remoteAddr);
// Whether a Host header names this machine the way a local client does: an
// IP literal or "localhost", with any port.
bool hostIsLiteralOrLocal(std::string_view host);

class Access {
 public:
  Access(std::string token, std::string scorerToken) : token_(std::move(token)), scorerToken_(std::move(scorerToken)) {}
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  // Set by start-up before the route table is built.
  void setSettings(const appsettings::Store* settings) { settings_ = settings; }
  void setScorerTokenFile(std::string path) { scorerFile_ = std::move(path); }

  // A loopback peer that names this machine the way a local client does.
  bool isLoopback(const Request& r) const;
  // Whether other devices may drive the program (always, without settings).
  bool remoteAllowed() const;
  // 401 "unauthorized" unless the request is local or carries the control token.
  Handler requireControl(Handler next) const;
  Level level(const Request& r) const;
  // The remote-access switch and the foreign-origin check around the whole table.
  Handler gate(Handler next) const;
  static std::string requestToken(const Request& r);

  const std::string& token() const { return token_; }
  // The scorer token: a new one is written to its file first and only then
  // put in force; on an error the old one stays.
  base::Result<std::string> rotateScorerToken();
  std::string scorerToken() const;
  // The 12-digit code of the remote's short link.
  std::string remoteCode() const;

 private:
  const std::string token_;
  const appsettings::Store* settings_ = nullptr;
  mutable std::shared_mutex scorerMu_;
  std::string scorerToken_;
  std::string scorerFile_;
  // Held across drawing, writing and swapping, so that the file and memory
  // never end up holding the tokens of two rotations.
  std::mutex rotateMu_;
};

}  // namespace quarro::server
