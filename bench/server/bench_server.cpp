// Requests per second over 64 keep-alive loopback connections: the control
// server's frame (a built-in page, a plain-text 404) next to a bare server
// on the same HTTP library that answers a fixed reply without routing.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/http_server.h"
#include "server/load.h"
#include "server/server.h"

namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// One pass of the load is 64 x 200 = 12,800 requests. Both servers get the same four I/O threads,
// so the difference between them is in the work per request.
constexpr int kConns = 64;
constexpr int kPerConn = 200;
constexpr int kIOThreads = 4;

// The baseline: parse a request, answer a fixed reply, keep the connection.
class BareSession : public std::enable_shared_from_this<BareSession> {
 public:
  explicit BareSession(tcp::socket s) : stream_(std::move(s)) {
    // The reply is built once and sent again for each request. prepare_payload sets the
    // Content-Length by which the client finds the end of the reply.
    res_.result(bhttp::status::ok);
    res_.set(bhttp::field::content_type, "text/plain");
    res_.body() = "hello\n";
    res_.prepare_payload();
  }
  void start() { read(); }

 private:
  // A read starts only after the previous write has ended, so res_ is in one write at a time. The
  // handlers hold the session through self; on an error nothing new is started, the last reference
  // goes and the socket closes.
  void read() {
    // Clears the previous request's fields. buf_ is kept, since it may already hold bytes of the
    // next request.
    req_ = {};
    bhttp::async_read(stream_, buf_, req_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      bhttp::async_write(self->stream_, self->res_, [self](beast::error_code ec, size_t) {
        if (!ec) self->read();
      });
    });
  }
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  bhttp::request<bhttp::string_body> req_;
  bhttp::response<bhttp::string_body> res_;
};

class BareServer {
 public:
  BareServer() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    // Must come before the threads start: run() returns at once when the context has no work.
    accept();
    for (int i = 0; i < kIOThreads; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~BareServer() {
    // Ends run() with connections still open; the threads must be joined before the members they
    // use are destroyed.
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void accept() {
    // Each connection gets its own strand, so its handlers do not run at the same time on two of
    // the four threads.
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (!ec) {
        s.set_option(tcp::no_delay(true));
        std::make_shared<BareSession>(std::move(s))->start();
      }
      accept();
    });
  }
  net::io_context ioc_{kIOThreads};
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

quarro::server::ServerDeps bareDeps() {
  quarro::server::ServerDeps d;
  d.Token = "0123456789abcdef0123456789abcdef";
  d.Port = "0";
  return d;
}

// srv is declared before http, so it is created first and destroyed last, outliving the HttpServer
// that uses its handler.
struct Frame {
  std::unique_ptr<quarro::server::Server> srv = quarro::server::Server::New(bareDeps());
  std::unique_ptr<quarro::server::HttpServer> http;
  Frame() {
    quarro::server::HttpOptions o;
    o.address = "127.0.0.1";
    o.port = "0";
    o.ioThreads = kIOThreads;
    http = std::make_unique<quarro::server::HttpServer>(srv->Handler(), o);
    if (!http->Listen().ok()) std::abort();
    http->Start();
  }
};

void load(benchmark::State& state, int port, const std::string& target, int want) {
  // Connecting happens before the loop and is not timed.
  quarro::bench::LoadPool pool(port, kConns);
  if (!pool.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::string req = quarro::bench::getRequest(target);
  long total = 0, failed = 0;
  for (auto _ : state) {
    long bad = 0;
    total += pool.run(req, kPerConn, want, &bad);
    failed += bad;
  }
  // One unexpected reply voids the result, as errors answered quickly could pass for a high rate.
  if (failed) state.SkipWithError("unexpected replies");
  // Only replies with the wanted status count as items, which gives the requests per second.
  state.SetItemsProcessed(total);
}

void BM_BareBeastFixedReply(benchmark::State& state) {
  BareServer s;
  load(state, s.port(), "/", 200);
}

void BM_FrameBuiltInPage(benchmark::State& state) {
  Frame f;
  load(state, f.http->port(), "/index.html", 200);
}

void BM_FramePlainNotFound(benchmark::State& state) {
  Frame f;
  load(state, f.http->port(), "/api/nothing", 404);
}

// Real time, because the requests are sent and answered on other threads.
BENCHMARK(BM_BareBeastFixedReply)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameBuiltInPage)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FramePlainNotFound)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
