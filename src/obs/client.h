#pragma once
// One obs-websocket 5 connection: identified (with the protocol's password
// authentication when OBS asks for it), requests matched to their replies by
// id from any thread, and one reader that hands subscribed events to one
// consumer through a queue that drops its oldest event when full.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/queue.h"
#include "obs/conn.h"

namespace quarro::obs {

inline constexpr base::Kind ErrPasswordRejected{"obs: OBS rejected the password"};
inline constexpr base::Kind ErrPasswordNeeded{"obs: OBS asks for a password"};
inline constexpr base::Kind ErrConnectionClosed{"obs: connection closed"};
inline constexpr base::Kind ErrRequest{"obs request failed"};
inline constexpr base::Kind ErrDecode{"obs decode"};
// An ErrDecode for a reply to the request what that lacks what it must hold:
// "obs: decoding <what>: <detail>".
base::Error decodeError(std::string_view what, std::string_view detail);

// obs-websocket's event subscription bits used here.
inline constexpr uint32_t kEventScenes = 4;
inline constexpr uint32_t kEventOutputs = 64;  // ReplayBufferStateChanged among them
inline constexpr uint32_t kEventSceneItems = 128;

struct Config {
  std::string Host;  // empty: 127.0.0.1
  int Port = 0;      // 0: 4455
  std::string Password;
  uint32_t Events = 0;
  // hostPort of the host and port after the defaults.
  std::string addr() const;
};

struct Info {
  std::string WebSocketVersion;
};

struct Event {
  std::string Type;
  std::string Data;  // eventData as JSON text
};

// A request that OBS answered with failure. Carried as a base::Error of kind
// ErrRequest whose message is message(); AsRequestError reads it back.
struct RequestError {
  std::string Type;
  int Code = 0;
  std::string Comment;
  std::string message() const;
  base::Error toError() const;
};
std::optional<RequestError> AsRequestError(const base::Error& err);
bool HasCode(const base::Error& err, int code);

// base64(SHA-256(base64(SHA-256(password + salt)) + challenge)).
std::string authString(std::string_view password, std::string_view salt, std::string_view challenge);

class Client {
 public:
  using Json = nlohmann::ordered_json;

  // Connects and identifies within ctx (10 s when it has no deadline).
  static base::Result<std::shared_ptr<Client>> Dial(const base::Context& ctx, const Config& cfg);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request and waits for its reply, the end of ctx or the end of
  // the connection. data, when given, must be an object; result, when given,
  // receives responseData (left untouched when the reply has none).
  base::Status Call(const base::Context& ctx, std::string_view requestType, const Json* data = nullptr,
                    Json* result = nullptr);

  // Becomes ready when the reader has ended.
  std::shared_future<void> Done() const;
  // Waits for Done, then the connection's final error.
  base::Error Err() const;
  // Closed when the reader ends.
  std::shared_ptr<base::Queue<Event>> Events() const;
  obs::Info Info() const;
  base::Status Close();

  base::Result<bool> ReplayBufferActive(const base::Context& ctx);
  base::Status SaveReplayBuffer(const base::Context& ctx);
  base::Status StartReplayBuffer(const base::Context& ctx);
  // "" while no replay was saved or the buffer does not run.
  base::Result<std::string> LastReplay(const base::Context& ctx);
  // Switches the replay buffer on in OBS's current profile with at least
  // that many seconds (OBS applies it at its next start of the buffer).
  base::Status EnableReplayBuffer(const base::Context& ctx, int seconds);

  struct Impl;

 private:
  explicit Client(std::shared_ptr<Impl> impl);
  base::Result<std::string> profileParam(const base::Context& ctx, std::string_view category, std::string_view name);
  base::Status setProfileParameter(const base::Context& ctx, std::string_view category, std::string_view name,
                                   std::string_view value);
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarro::obs
