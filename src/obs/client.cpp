/*
 * Speaks obs-websocket over a single WebSocket. Dial connects, shakes hands and identifies on the
 * calling thread under a deadline, then starts a reader thread that does all further reading. Call
 * registers a slot under a fresh id, sends the request and waits on the slot; the reader matches
 * replies to slots by that id and pushes events to the queue. The mutex in Impl guards the pending
 * requests, the id counter and the end state. Once a read fails, the reader records the error,
 * fails the waiting calls, closes the queue and signals done, in that order.
 */
#include "obs/client.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/json.h"
#include "base/encoding.h"
#include "obs/crypto.h"
#include "obs/ini.h"
#include "obs/jsonfast.h"
#include "obs/ws.h"

namespace quarro::obs {

using base::Error;
using base::Json;
using base::Status;

namespace {

constexpr size_t kEventQueue = 64;
constexpr auto kDialLimit = std::chrono::seconds(10);
// How long a close waits for OBS to answer it before the socket is cut.
constexpr auto kCloseWait = std::chrono::milliseconds(1000);
// RequestError::message spells out these same words, and AsRequestError searches for them. A
// change to one must be made in the other, or refusals are no longer recognised.
constexpr std::string_view kFailedCode = " failed (code ";

// With err set the request failed; with both empty it succeeded without response data.
struct Reply {
  std::optional<Json> data;
  std::optional<Error> err;
};

// A one-slot queue: each request receives at most one reply.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Reply> reply;
  void put(Reply r) {
    {
      std::lock_guard lk(mu);
      // The first reply stands; a later one is dropped and wakes nobody.
      if (reply) return;
      reply = std::move(r);
    }
    cv.notify_all();
  }
};

// Lets the dial's cancellation watch reach the connection that the
// WebSocket owns without outliving it.
class SharedConn final : public Conn {
 public:
  explicit SharedConn(std::shared_ptr<Conn> c) : c_(std::move(c)) {}
  base::Result<size_t> read(char* buf, size_t n) override { return c_->read(buf, n); }
  Status write(std::string_view data) override { return c_->write(data); }
  Status close() override { return c_->close(); }
  void setDeadline(std::optional<TimePoint> d) override { c_->setDeadline(d); }

 private:
  std::shared_ptr<Conn> c_;
};

// {"op": n, "d": {...}} or nothing.
std::optional<std::pair<int64_t, Json>> envelope(std::string_view msg) {
  auto j = parseFast(msg);
  if (!j || !j->is_object()) return std::nullopt;
  auto op = j->find("op");
  if (op == j->end()) return std::nullopt;
  auto n = base::asInt(*op);
  if (!n) return std::nullopt;
  // Without a "d" this stays null, which the handlers of Hello, replies and events refuse because
  // it is no object.
  Json d;
  if (auto it = j->find("d"); it != j->end()) d = std::move(*it);
  return std::make_pair(*n, std::move(d));
}

}  // namespace

Error decodeError(std::string_view what, std::string_view detail) {
  return Error::plain(ErrDecode, fmt::format("obs: decoding {}: {}", what, detail));
}

std::string Config::addr() const {
  return hostPort(Host.empty() ? "127.0.0.1" : Host, Port == 0 ? 4455 : Port);
}

std::string RequestError::message() const {
  if (Comment.empty()) return fmt::format("obs: {} failed (code {})", Type, Code);
  return fmt::format("obs: {} failed (code {}): {}", Type, Code, Comment);
}

Error RequestError::toError() const { return Error::plain(ErrRequest, message()); }

// Parses the text that message() builds. "save: obs: SaveReplayBuffer failed (code 501)" gives the
// type SaveReplayBuffer, the code 501 and an empty comment.
std::optional<RequestError> AsRequestError(const Error& err) {
  if (!err.is(ErrRequest)) return std::nullopt;
  // The message may have been wrapped with context in front of it.
  const std::string& m = err.message();
  size_t at = m.find(kFailedCode);
  if (at == std::string::npos) return std::nullopt;
  // Searches backwards from the mark, so an earlier "obs: " in the wrapping context does not end
  // up in the type.
  size_t start = m.rfind("obs: ", at);
  if (start == std::string::npos) return std::nullopt;
  RequestError r;
  r.Type = m.substr(start + 5, at - start - 5);
  size_t i = at + kFailedCode.size();
  bool neg = i < m.size() && m[i] == '-';
  if (neg) i++;
  size_t digits = i;
  int64_t code = 0;
  while (i < m.size() && m[i] >= '0' && m[i] <= '9' && code < 1000000000) code = code * 10 + (m[i++] - '0');
  // At least one digit and the closing bracket are required; otherwise the text is not taken for a
  // refusal.
  if (i == digits || i >= m.size() || m[i] != ')') return std::nullopt;
  r.Code = int(neg ? -code : code);
  i++;
  if (m.compare(i, 2, ": ") == 0) r.Comment = m.substr(i + 2);
  return r;
}

// An error of another kind gives false, so callers need not check the kind first.
bool HasCode(const Error& err, int code) {
  auto r = AsRequestError(err);
  return r && r->Code == code;
}

std::string authString(std::string_view password, std::string_view salt, std::string_view challenge) {
  std::string secret = base::base64Encode(sha256(std::string(password) + std::string(salt)));
  return base::base64Encode(sha256(secret + std::string(challenge)));
}

struct Client::Impl {
  std::unique_ptr<WsConn> ws;
  // Filled by identify before the reader thread starts and not written afterwards, which is why
  // Info() reads it without the lock.
  obs::Info info;
  mutable std::mutex mu;
  // Requests still waiting for a reply, by id. An entry leaves when its reply arrives, when its
  // Call gives up, or with all the others when the reader ends.
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> pending;
  uint64_t nextID = 0;
  // Shared, so a consumer holding the queue can outlive the client.
  std::shared_ptr<base::Queue<Event>> events = std::make_shared<base::Queue<Event>>(kEventQueue);
  std::promise<void> doneSet;
  std::shared_future<void> done = doneSet.get_future().share();
  // Set together with err under mu: once ended is true, err holds a value, and Call dereferences
  // it on that ground.
  bool ended = false;
  std::optional<Error> err;
  std::thread reader;

  void readLoop();
  void response(Json d);
  void event(Json d);
};

namespace {

// Hello, Identify, Identified. Runs on the dialling thread, under the
// connection's deadline.
Status identify(WsConn& ws, const Config& cfg, obs::Info& info) {
  auto hello = ws.readMessage();
  if (!hello) return hello.error().wrap("obs: waiting for Hello");
  auto env = envelope(*hello);
  // Hello must come first and carries op 0; a server that sends something else is taken not to be
  // OBS.
  if (!env || env->first != 0) return Error::plain(base::ErrParse, "obs: unexpected first message (is this OBS?)");
  const Json& d = env->second;
  if (!d.is_object()) return decodeError("Hello", "payload is not an object");
  if (!base::readString(d, "obsWebSocketVersion", info.WebSocketVersion)) {
    return decodeError("Hello", "obsWebSocketVersion is not text");
  }
  std::optional<std::string> auth;
  // Without this member, or with null in it, no password is asked for; auth stays empty and a
  // configured password goes unused.
  if (auto a = d.find("authentication"); a != d.end() && !a->is_null()) {
    std::string challenge, salt;
    if (!a->is_object() || !base::readString(*a, "challenge", challenge) || !base::readString(*a, "salt", salt)) {
      return decodeError("Hello", "authentication is not a challenge and a salt");
    }
    if (cfg.Password.empty()) return Error::plain(ErrPasswordNeeded, std::string(ErrPasswordNeeded.text));
    auth = authString(cfg.Password, salt, challenge);
  }
  Json id = {{"rpcVersion", 1}, {"eventSubscriptions", cfg.Events}};
  if (auth) id["authentication"] = *auth;
  if (auto st = ws.writeText(base::dumpJSON(Json{{"op", 1}, {"d", std::move(id)}})); !st) return st;

  auto reply = ws.readMessage();
  if (!reply) {
    // OBS answers a wrong password with close 4009; some versions just drop
    // the connection.
    bool ended = reply.error().is(ErrEOF) && ws.closeCode() == 0;
    // Only a login that sent an authentication string can have its password rejected. Without one,
    // the same end of the connection is reported as a failed wait.
    if (auth && (ws.closeCode() == 4009 || ended)) {
      return Error::plain(ErrPasswordRejected, std::string(ErrPasswordRejected.text));
    }
    return reply.error().wrap("obs: waiting for Identified");
  }
  auto ok = envelope(*reply);
  if (!ok || ok->first != 2) return Error::plain(base::ErrParse, "obs: identify was not accepted");
  return Status::Ok();
}

}  // namespace

base::Result<std::shared_ptr<Client>> Client::Dial(const base::Context& parent, const Config& cfg) {
  // The one limit covers connecting, the WebSocket handshake and identification together, not each
  // of them.
  base::Context ctx = parent.deadline() ? parent : parent.withTimeout(kDialLimit);
  // The same defaults as in Config::addr, which names the host in the handshake; the two must stay
  // in step, or the name differs from the address dialled.
  int port = cfg.Port == 0 ? 4455 : cfg.Port;
  auto conn = dialTCP(ctx, cfg.Host.empty() ? "127.0.0.1" : cfg.Host, port);
  if (!conn) return conn.error();
  std::shared_ptr<Conn> shared(std::move(*conn));
  shared->setDeadline(ctx.deadline());
  // A cancelled dial must not sit in a read until the deadline. The watch
  // may fire while a failed handshake drops the connection, hence the weak hold.
  base::Context::Watch watch = ctx.onCancel([weak = std::weak_ptr<Conn>(shared)] {
    // The earliest possible time point has passed by any clock reading, so it serves as a deadline
    // that is already over.
    if (auto c = weak.lock()) c->setDeadline(Conn::TimePoint::min());
  });

  // The move gives up the local share, so the watch's weak pointer expires once the WebSocket
  // drops the connection. The last argument is the subprotocol that selects JSON messages.
  auto ws = WsConn::clientHandshake(std::make_unique<SharedConn>(std::move(shared)), cfg.addr(), "obswebsocket.json");
  if (!ws) {
    watch.reset();
    return ws.error();  // the connection went down with the failed handshake
  }
  auto impl = std::make_shared<Impl>();
  impl->ws = std::move(*ws);
  if (auto st = identify(*impl->ws, cfg, impl->info); !st) {
    watch.reset();
    (void)impl->ws->conn().close();
    return st.error();
  }
  // The watch ends before the deadline is lifted, or a late cancellation could put an expired
  // deadline on a connection already handed to the caller. A cancellation that came earlier is
  // caught by the check of ctx below.
  watch.reset();
  if (auto st = ctx.err(); !st) {
    (void)impl->ws->conn().close();
    return st.error();
  }
  // From here on the reader may wait for the next message as long as it takes; an idle connection
  // is no error.
  impl->ws->conn().setDeadline(std::nullopt);
  impl->reader = std::thread([p = impl.get()] { p->readLoop(); });
  return std::shared_ptr<Client>(new Client(std::move(impl)));
}

Client::Client(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Close comes before the join because it makes the reader's blocked read fail; without it the join
// would last as long as OBS kept the connection open.
Client::~Client() {
  (void)Close();
  if (impl_->reader.joinable()) {
    if (impl_->reader.get_id() == std::this_thread::get_id()) {
      impl_->reader.detach();
    } else {
      impl_->reader.join();
    }
  }
}

// Only a failed read ends the loop. Messages that are no envelope, or carry an op other than 7
// (reply) and 5 (event), are skipped.
void Client::Impl::readLoop() {
  Error final;
  for (;;) {
    auto msg = ws->readMessage();
    if (!msg) {
      // A plain end of the stream gets this client's own error kind; other errors keep theirs.
      final = msg.error().is(ErrEOF) ? Error::plain(ErrConnectionClosed, std::string(ErrConnectionClosed.text))
                                     : msg.error();
      break;
    }
    auto env = envelope(*msg);
    if (!env) continue;
    if (env->first == 7) {
      response(std::move(env->second));
    } else if (env->first == 5) {
      event(std::move(env->second));
    }
  }
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> left;
  {
    // Marking the end and emptying the map under one lock leaves no gap: a Call has either
    // registered before and is answered from left, or sees ended and returns err at once.
    std::lock_guard lk(mu);
    err = final;
    ended = true;
    left.swap(pending);
  }
  for (auto& [id, slot] : left) slot->put(Reply{std::nullopt, final});
  // Closed before done is signalled, so whoever sees done finds it closed.
  events->close();
  doneSet.set_value();
  (void)ws->conn().close();
}

// A reply whose fields cannot be read is dropped silently, so its Call goes on waiting until its
// context or the connection ends.
void Client::Impl::response(Json d) {
  if (!d.is_object()) return;
  std::string id, type;
  if (!base::readString(d, "requestId", id) || !base::readString(d, "requestType", type)) return;
  auto st = d.find("requestStatus");
  if (st == d.end() || !st->is_object()) return;
  bool result = false;
  int64_t code = 0;
  std::string comment;
  if (!base::readBool(*st, "result", result) || !base::readInt(*st, "code", code) ||
      !base::readString(*st, "comment", comment)) {
    return;
  }
  std::shared_ptr<Slot> slot;
  {
    // The entry is removed here and the slot filled after the lock is released, so mu is not held
    // while the slot's own mutex is taken.
    std::lock_guard lk(mu);
    auto it = pending.find(id);
    if (it == pending.end()) return;  // given up at its deadline
    slot = std::move(it->second);
    pending.erase(it);
  }
  if (result) {
    Reply r;
    if (auto rd = d.find("responseData"); rd != d.end() && !rd->is_null()) r.data = std::move(*rd);
    slot->put(std::move(r));
  } else {
    slot->put(Reply{std::nullopt, RequestError{type, int(code), comment}.toError()});
  }
}

void Client::Impl::event(Json d) {
  if (!d.is_object()) return;
  Event e;
  if (!base::readString(d, "eventType", e.Type)) return;
  // Without eventData the event is still delivered, with Data empty.
  if (auto ed = d.find("eventData"); ed != d.end()) e.Data = base::dumpJSON(*ed);
  events->push(std::move(e));  // drops the oldest when the consumer lags
}

Status Client::Call(const base::Context& ctx, std::string_view requestType, const Json* data, Json* result) {
  if (auto st = ctx.err(); !st) return st;
  // Shared with the reader, so a reply that was taken from the map just as this call gives up
  // still has a slot to land in.
  auto slot = std::make_shared<Slot>();
  std::string id;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->ended) return *impl_->err;
    // Counted under the lock, so no two requests on this connection share an id: r1, r2 and so on.
    id = "r" + std::to_string(++impl_->nextID);
    // Registered before sending, because the reply can arrive before writeText returns and would
    // otherwise find no slot.
    impl_->pending.emplace(id, slot);
  }
  auto unregister = [&] {
    std::lock_guard lk(impl_->mu);
    impl_->pending.erase(id);
  };
  // Built as text: {"op":6,"d":{"requestType":"SaveReplayBuffer","requestId":"r1"}}. The id is a
  // letter and digits and needs no escaping.
  std::string msg = "{\"op\":6,\"d\":{\"requestType\":";
  appendFastString(msg, requestType);
  msg += ",\"requestId\":\"" + id + "\"";
  if (data) {
    msg += ",\"requestData\":";
    appendFast(msg, *data);
  }
  msg += "}}";
  if (auto st = impl_->ws->writeText(msg); !st) {
    unregister();
    return st;
  }
  std::unique_lock lk(slot->mu);
  if (!ctx.wait(lk, slot->cv, [&] { return slot->reply.has_value(); })) {
    // The slot's lock goes before unregister takes mu, so the two are not held together.
    lk.unlock();
    unregister();
    auto st = ctx.err();
    // The wait ended without a reply, so a context that reports no error still yields a
    // cancellation, not success.
    return st ? Status(Error::plain(base::ErrCanceled, "context canceled")) : st;
  }
  Reply r = std::move(*slot->reply);
  lk.unlock();
  if (r.err) return *r.err;
  if (result && r.data) *result = std::move(*r.data);
  return Status::Ok();
}

std::shared_future<void> Client::Done() const { return impl_->done; }

// Blocks for as long as the connection lives. The reader stores err before it signals done, so
// there is a value to read after the wait.
Error Client::Err() const {
  impl_->done.wait();
  std::lock_guard lk(impl_->mu);
  return *impl_->err;
}

std::shared_ptr<base::Queue<Event>> Client::Events() const { return impl_->events; }

obs::Info Client::Info() const { return impl_->info; }

// Sends a close frame with status 1000 (the bytes 03 E8, high byte first), gives the reader a
// limited time to see the connection end, and then closes the socket in either case.
Status Client::Close() {
  bool ended;
  {
    std::lock_guard lk(impl_->mu);
    ended = impl_->ended;
  }
  // With the reader gone nobody would see an answer to a close frame, so just the socket is
  // closed.
  if (ended) return impl_->ws->conn().close();
  // The closing handshake: OBS answers the close frame and ends the
  // connection itself. Cutting the socket right behind the frame makes OBS
  // meet the end of the stream first and log the client as lost (1006).
  (void)impl_->ws->writeFrame(OpClose, std::string_view("\x03\xE8", 2));
  (void)impl_->done.wait_for(kCloseWait);
  return impl_->ws->conn().close();
}

base::Result<bool> Client::ReplayBufferActive(const base::Context& ctx) {
  Json out;
  if (auto st = Call(ctx, "GetReplayBufferStatus", nullptr, &out); !st) return st.error();
  bool active = false;
  if (!out.is_object() || !base::readBool(out, "outputActive", active)) {
    return decodeError("GetReplayBufferStatus", "outputActive is not a bool");
  }
  return active;
}

Status Client::SaveReplayBuffer(const base::Context& ctx) { return Call(ctx, "SaveReplayBuffer"); }

Status Client::StartReplayBuffer(const base::Context& ctx) { return Call(ctx, "StartReplayBuffer"); }

base::Result<std::string> Client::LastReplay(const base::Context& ctx) {
  Json out;
  // The codes 600, 604 and 501 become an empty path, a success for the caller; other failures are
  // passed on.
  if (auto st = Call(ctx, "GetLastReplayBufferReplay", nullptr, &out); !st) {
    // No replay saved yet, or the buffer is not running.
    if (HasCode(st.error(), 600) || HasCode(st.error(), 604) || HasCode(st.error(), 501)) return std::string();
    return st.error();
  }
  std::string path;
  if (!out.is_object() || !base::readString(out, "savedReplayPath", path)) {
    return decodeError("GetLastReplayBufferReplay", "savedReplayPath is not text");
  }
  return path;
}

base::Result<std::string> Client::profileParam(const base::Context& ctx, std::string_view category,
                                               std::string_view name) {
  Json data = {{"parameterCategory", category}, {"parameterName", name}};
  Json out;
  if (auto st = Call(ctx, "GetProfileParameter", &data, &out); !st) return st.error();
  // OBS answers a key it does not hold with null.
  std::string value;
  if (!out.is_object() || !base::readString(out, "parameterValue", value)) {
    return decodeError("GetProfileParameter", "parameterValue is not text");
  }
  return value;
}

Status Client::setProfileParameter(const base::Context& ctx, std::string_view category, std::string_view name,
                                   std::string_view value) {
  Json data = {{"parameterCategory", category}, {"parameterName", name}, {"parameterValue", value}};
  return Call(ctx, "SetProfileParameter", &data);
}

// Reads each setting first and writes only what falls short. Asked for 30 seconds, a stored 20
// becomes 30, while a stored 60 stays.
Status Client::EnableReplayBuffer(const base::Context& ctx, int seconds) {
  auto mode = profileParam(ctx, "Output", "Mode");
  if (!mode) return mode.error();
  // The two output modes keep their settings in separate sections; a mode other than "Advanced",
  // even an empty one, counts as simple.
  std::string section = *mode == "Advanced" ? "AdvOut" : "SimpleOutput";
  auto on = profileParam(ctx, section, "RecRB");
  if (!on) return on.error();
  // Anything but the exact text "true" counts as off, an empty value included.
  if (*on != "true") {
    if (auto st = setProfileParameter(ctx, section, "RecRB", "true"); !st) return st;
  }
  int64_t have = 0;
  // A failed read does not end the call: have stays 0 and the wanted length is written.
  if (auto t = profileParam(ctx, section, "RecRBTime"); t) {
    // Unreadable counts as 0, so a broken value is repaired.
    have = parseDecimal(*t).value_or(0);
  }
  if (have < seconds) {
    if (auto st = setProfileParameter(ctx, section, "RecRBTime", std::to_string(seconds)); !st) return st;
  }
  return Status::Ok();
}

}  // namespace quarro::obs
