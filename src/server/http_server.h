#pragma once
// The HTTP/1.1 server behind the route table: asynchronous, many connections
// at once, one request at a time per connection with keep-alive. Handlers
// that may block run on worker threads; a request's body is read only when its
// handler asks for it, so a route can answer (401, 400) before any body is sent.
#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "server/http.h"

namespace quarro::server {

// One connection thread per core, between 2 and 8.
int defaultIOThreads();

struct HttpOptions {
  // "" listens on every interface, both IPv6 and IPv4 where the machine has
  // IPv6; otherwise an IP literal such as "127.0.0.1" or "::1".
  std::string address;
  std::string port = "8787";  // "0" picks a free port
  // Connection threads: every stream write runs on one of them, so a change
  // that fans out to hundreds of pages is written by several at once.
  int ioThreads = defaultIOThreads();
  // A connection that sends no (complete) request header for this long is
  // closed; a running handler, a stream or a long poll is never timed out.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds bodyTimeout{std::chrono::seconds(60)};   // a body that stops arriving
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(60)};  // a client that stops reading
  size_t headerLimit = 16 * 1024;                                    // request line and fields
  // The shares of one remote peer (an IPv4 address, or an IPv6 /64, where
  // one device picks its addresses): connections it may hold open before
  // each has sent its first whole request head, connections of any kind,
  // and requests whose bodies are still arriving. Past them new connections
  // are closed as they come, and a request with a body past the last is
  // answered 503. Loopback peers are never held to them.
  int pendingPerPeer = 64;
  int connectionsPerPeer = 256;
  int bodiesPerPeer = 16;
  // Descriptors kept for loopback clients: a remote connection that would
  // leave fewer free is closed at once, so the console and the docks still
  // get in while other machines hold all they may. descriptorLimit 0 is the
  // process's own limit.
  int loopbackReserve = 64;
  int descriptorLimit = 0;
  // Handler threads remote requests share; loopback ones never wait for them.
  size_t handlerCeiling = 0;  // 0: the cores times four, at least 16
  // After a reply that left the body unread: how much of it to read and
  // throw away before closing, so the client sees the reply and not a reset.
  size_t drainLimit = 256 * 1024;
  std::chrono::milliseconds drainTimeout{std::chrono::seconds(2)};
};

class HttpServer {
 public:
  explicit HttpServer(Service service, HttpOptions opts = {});
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; the socket belongs to the calling thread's network.
  base::Status Listen();
  int port() const;
  // Starts the connection threads (after Listen).
  void Start();
  // Stops accepting, closes idle connections, waits up to grace for running
  // requests to end, then Stop().
  void Shutdown(std::chrono::milliseconds grace);
  // Closes every connection (ending streams and long polls), waits for the
  // handlers to return and the threads to end.
  void Stop();

  size_t connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarro::server
