#pragma once
// The inside of the HTTP server, shared by its I/O files: the listener that
// admits or refuses connections (listener.cpp), the HTTP session that reads
// heads and writes replies (http_session.cpp) with its body reader
// (request_body.cpp), and the stream session an event stream's connection
// is handed to (stream_session.cpp). Only these files see Beast.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "server/http.h"
#include "server/http_server.h"
#include "server/workers.h"

namespace quarro::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// A connection the server can close from outside (a stop); every kind of
// session is one while it lives.
class Connection {
 public:
  virtual ~Connection() = default;
  // From any thread. onlyIdle: a graceful stop, which leaves a reply in
  // progress alone but ends event streams and connections waiting for a
  // next request.
  virtual void closeFromOutside(bool onlyIdle) = 0;
};

class StreamSession;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  // Declared first so that they outlive the sessions the context still holds.
  mutable std::mutex mu;
  std::condition_variable activeCv;
  std::map<Connection*, std::weak_ptr<Connection>> sessions;
  // What each remote peer holds now, against its shares (HttpOptions).
  struct Share {
    int open = 0;     // connections
    int pending = 0;  // of them, without a whole head yet
    int bodies = 0;   // requests whose bodies are still arriving
  };
  std::map<std::string, Share> peers;
  // The descriptor table: its size, and what was open before serving began
  // (the log, the data files), so the reserve is judged without a scan.
  int fdLimit = 0;
  int fdBaseline = 0;
  int active = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> ioStopped{false};
  bool started = false;

  Service service;
  HttpOptions opts;
  // One context per connection thread, each connection on one of them: a
  // request's steps stay on its own thread instead of hopping between idle
  // ones, while a change that goes to many streams is written by all.
  std::vector<std::unique_ptr<net::io_context>> iocs;
  std::atomic<size_t> nextIoc{0};
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;
  // Keep the threads running while handlers still have replies to post.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::unique_ptr<Workers> workers;

  // Streams with something new to write, one list per connection thread. A
  // publisher's thread only adds to the list of each stream's own thread,
  // and the first addition since that thread last looked posts it one task,
  // which writes every stream of the list: a change that goes to hundreds
  // of streams is handed to each thread once, and all of them write at once.
  struct Wakes {
    std::mutex mu;
    std::vector<std::shared_ptr<StreamSession>> list;
    bool posted = false;  // the thread has a turn coming, or runs one
    // The thread's own: the streams it took and is writing in turns.
    std::vector<std::shared_ptr<StreamSession>> taking;
    size_t at = 0;
  };
  std::vector<std::unique_ptr<Wakes>> wakes;

  Impl(Service s, HttpOptions o);
  net::io_context& main() { return *iocs[0]; }

  // listener.cpp
  void accept();
  // Counts a new connection of peer (with descriptor fd) against its
  // shares and the loopback reserve: false when it is one too many.
  // Loopback peers ("" here) are not counted.
  bool admit(const std::string& peer, int fd);
  // The peer's connection has sent a whole head.
  void settled(const std::string& peer) { change(peer, &Share::pending, -1); }
  void closed(const std::string& peer) { change(peer, &Share::open, -1); }
  // A request with a body begins: false when its peer already has all the
  // bodies it may have arriving at once.
  bool bodyBegins(const std::string& peer);
  void bodyEnded(const std::string& peer) { change(peer, &Share::bodies, -1); }
  void change(const std::string& peer, int Share::*field, int by);

  // http_server.cpp
  void run(net::io_context& ioc);
  // Closes the listening socket and the connections (only those waiting for
  // a next request when onlyIdle).
  void stopAccepting(const std::shared_ptr<Impl>& self, bool onlyIdle);
  void enroll(Connection* c, std::weak_ptr<Connection> w) {
    std::lock_guard lk(mu);
    sessions.emplace(c, std::move(w));
  }
  void leave(Connection* c) {
    std::lock_guard lk(mu);
    sessions.erase(c);
    activeCv.notify_all();
  }
  void requestStarted() {
    std::lock_guard lk(mu);
    ++active;
  }
  void requestEnded() {
    std::lock_guard lk(mu);
    --active;
    activeCv.notify_all();
  }

  // stream_session.cpp
  void wake(std::shared_ptr<StreamSession> s);
  void writeWoken(size_t context);
};

// The peer a connection counts against: "" for loopback (never counted).
std::string peerKey(const net::ip::address& a);
std::string endpointText(const tcp::endpoint& ep);
// Descriptors open in the process now.
int openDescriptors();

// A new connection, admitted: reads its first head (http_session.cpp).
void startHttpSession(tcp::socket socket, HttpServer::Impl* srv, size_t context, std::string peer);

// What an HTTP session hands a stream session: the reply from its first
// bytes on, and how the rest of it is framed.
struct StreamStart {
  std::string first;  // the head and what the handler wrote before it returned
  std::shared_ptr<Feed> feed;
  std::chrono::milliseconds every{0};
  SharedBytes idle;
  bool chunked = false;
  bool headOnly = false;
  bool peerDone = false;  // the client has half-closed already
};
// The connection is an event stream from here on (stream_session.cpp).
void startStreamSession(tcp::socket socket, HttpServer::Impl* srv, size_t context, std::string peer, StreamStart s);

}  // namespace quarro::server
