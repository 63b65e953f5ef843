#include "server/http_server.h"

#include <sys/resource.h>

#include <algorithm>

#include "base/log.h"
#include "server/http_impl.h"

namespace quarro::server {

HttpServer::Impl::Impl(Service s, HttpOptions o) : service(std::move(s)), opts(std::move(o)) {
  for (int i = 0; i < std::max(1, opts.ioThreads); ++i) {
    iocs.push_back(std::make_unique<net::io_context>(1));
    wakes.push_back(std::make_unique<Wakes>());
  }
  retry.emplace(*iocs[0]);
  workers = std::make_unique<Workers>(std::chrono::seconds(30),
                                      opts.handlerCeiling ? opts.handlerCeiling : defaultHandlerCeiling());
}

// One I/O thread. An exception out of a connection's operation unwinds
// that operation alone, which drops the connection's last hold and closes
// it; the thread logs it and goes on serving the others.
void HttpServer::Impl::run(net::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      base::log::printf("http: a connection ended on an error: {}", e.what());
    } catch (...) {
      base::log::printf("http: a connection ended on an exception that is not a std::exception");
    }
  }
}

void HttpServer::Impl::stopAccepting(const std::shared_ptr<Impl>& self, bool onlyIdle) {
  stopping = true;
  net::post(main(), [self] {
    error_code ec;
    if (self->acceptor) self->acceptor->close(ec);
  });
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lk(mu);
    for (auto& [p, w] : sessions)
      if (auto s = w.lock()) live.push_back(s);
  }
  for (auto& s : live) s->closeFromOutside(onlyIdle);
}

int defaultIOThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u)); }

HttpServer::HttpServer(Service service, HttpOptions opts)
    : impl_(std::make_shared<Impl>(std::move(service), std::move(opts))) {}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::port() const {
  if (!impl_->acceptor) return 0;
  error_code ec;
  auto ep = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::Start() {
  if (impl_->started || !impl_->acceptor) return;
  impl_->started = true;
  rlimit rl{};
  int limit = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? int(std::min<rlim_t>(rl.rlim_cur, INT32_MAX))
                                                                                    : INT32_MAX;
  impl_->fdLimit = impl_->opts.descriptorLimit > 0 ? impl_->opts.descriptorLimit : limit;
  impl_->fdBaseline = openDescriptors();
  for (auto& c : impl_->iocs) impl_->work.push_back(net::make_work_guard(*c));
  impl_->accept();
  for (auto& c : impl_->iocs) impl_->threads.emplace_back([impl = impl_, ctx = c.get()] { impl->run(*ctx); });
}

size_t HttpServer::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->sessions.size();
}

void HttpServer::Shutdown(std::chrono::milliseconds grace) {
  auto& m = *impl_;
  if (m.ioStopped.load()) return;
  m.stopAccepting(impl_, true);
  std::unique_lock lk(m.mu);
  m.activeCv.wait_for(lk, grace, [&] { return m.active == 0; });
  lk.unlock();
  Stop();
}

void HttpServer::Stop() {
  auto& m = *impl_;
  if (m.ioStopped.load()) return;
  m.stopAccepting(impl_, false);
  if (m.started) {
    // Handlers see their connection closed; give them a moment to return
    // while the connection threads still carry their last writes, and let
    // those threads close the connections side by side (an open stream lets
    // go of its subscriptions as it closes) rather than one after another
    // once they are stopped.
    std::unique_lock lk(m.mu);
    m.activeCv.wait_for(lk, std::chrono::seconds(5), [&] { return m.active == 0 && m.sessions.empty(); });
  }
  m.ioStopped = true;
  m.work.clear();
  for (auto& c : m.iocs) c->stop();
  for (auto& t : m.threads) t.join();
  m.threads.clear();
  m.workers.reset();
  {
    std::lock_guard lk(m.mu);
    m.sessions.clear();
  }
  for (auto& w : m.wakes) {
    std::lock_guard lk(w->mu);
    w->list.clear();
    w->taking.clear();
    w->at = 0;
  }
  // Drop the sessions still queued on the stopped contexts.
  for (auto& c : m.iocs) {
    c->restart();
    c->poll();
  }
  m.acceptor.reset();
}

}  // namespace quarro::server
