#include <dirent.h>

#include <algorithm>

#include "base/log.h"
#include "server/http_impl.h"

// The listener: accepts connections, and admits or refuses each against its
// peer's shares and the descriptors kept for loopback, before it costs a
// session.
namespace quarro::server {

namespace {

bool isLoopback(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

}  // namespace

// An IPv4 address counts as itself (a mapped one too), an IPv6 address by
// its /64, since one device may pick any address of its network's prefix.
std::string peerKey(const net::ip::address& a) {
  if (isLoopback(a)) return {};
  if (a.is_v4()) return a.to_string();
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
  auto b = v6.to_bytes();
  std::fill(b.begin() + 8, b.end(), 0);
  return net::ip::address_v6(b).to_string() + "/64";
}

std::string endpointText(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(ep.port());
  return a.to_string() + ":" + std::to_string(ep.port());
}

int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
    n -= 3;  // ".", ".." and the directory's own
  }
  return std::max(n, 0);
}

bool HttpServer::Impl::admit(const std::string& peer, int fd) {
  if (peer.empty()) return true;
  std::lock_guard lk(mu);
  // Descriptors are handed out lowest first, so every number below fd is
  // taken; the count of connections covers the ones above it.
  int room = fdLimit - opts.loopbackReserve;
  if (fd >= room || fdBaseline + int(sessions.size()) + 1 >= room) return false;
  auto& sh = peers[peer];
  if (sh.pending >= opts.pendingPerPeer || sh.open >= opts.connectionsPerPeer || sh.bodies >= opts.bodiesPerPeer) {
    if (sh.open == 0) peers.erase(peer);
    return false;
  }
  ++sh.open;
  ++sh.pending;
  return true;
}

bool HttpServer::Impl::bodyBegins(const std::string& peer) {
  if (peer.empty()) return true;
  std::lock_guard lk(mu);
  auto& sh = peers[peer];
  if (sh.bodies >= opts.bodiesPerPeer) return false;
  ++sh.bodies;
  return true;
}

void HttpServer::Impl::change(const std::string& peer, int Share::*field, int by) {
  if (peer.empty()) return;
  std::lock_guard lk(mu);
  auto it = peers.find(peer);
  if (it == peers.end()) return;
  it->second.*field += by;
  if (it->second.open <= 0 && it->second.bodies <= 0) peers.erase(it);
}

void HttpServer::Impl::accept() {
  // Connections take the contexts in turn.
  size_t c = nextIoc.fetch_add(1) % iocs.size();
  acceptor->async_accept(net::make_strand(*iocs[c]), [this, c](error_code ec, tcp::socket socket) {
    if (stopping.load() || !acceptor->is_open()) return;
    if (!ec) {
      error_code aec;
      auto ep = socket.remote_endpoint(aec);
      std::string addr;
      if (!aec) addr = peerKey(ep.address());
      // One more connection than its peer may hold, or one that would eat
      // into loopback's descriptors: closed at once, before it costs a session.
      if (!admit(addr, socket.native_handle())) {
        socket.close(aec);
      } else {
        startHttpSession(std::move(socket), this, c, std::move(addr));
      }
    } else if (ec == net::error::no_descriptors) {
      // Out of file descriptors: try again shortly instead of spinning.
      base::log::printf("http: accept: {}", ec.message());
      retry->expires_after(std::chrono::milliseconds(50));
      retry->async_wait([this](error_code) {
        if (!stopping.load()) accept();
      });
      return;
    }
    accept();
  });
}

base::Status HttpServer::Listen() {
  auto& o = impl_->opts;
  std::string where = "listen tcp " + (o.address.find(':') != std::string::npos ? "[" + o.address + "]" : o.address) +
                      ":" + o.port;
  unsigned long portNum = 0;
  try {
    size_t used = 0;
    portNum = std::stoul(o.port, &used);
    if (used != o.port.size() || portNum > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return base::Error::plain(base::ErrIO, where + ": invalid port");
  }
  const char* step = "";
  auto tryListen = [&](const net::ip::address& addr, bool dualStack) -> error_code {
    error_code e;
    tcp::acceptor a(impl_->main());
    tcp::endpoint ep(addr, (unsigned short)portNum);
    step = "socket";
    a.open(ep.protocol(), e);
    if (e) return e;
    if (dualStack) a.set_option(net::ip::v6_only(false), e);
    a.set_option(net::socket_base::reuse_address(true), e);
    step = "bind";
    a.bind(ep, e);
    if (e) return e;
    step = "listen";
    a.listen(net::socket_base::max_listen_connections, e);
    if (e) return e;
    impl_->acceptor.emplace(std::move(a));
    return {};
  };
  error_code ec;
  if (o.address.empty()) {
    ec = tryListen(net::ip::address_v6::any(), true);
    // A machine without IPv6 listens on IPv4 alone.
    if (ec == net::error::address_family_not_supported || ec == boost::system::errc::address_not_available)
      ec = tryListen(net::ip::address_v4::any(), false);
  } else {
    auto addr = net::ip::make_address(o.address, ec);
    if (ec) return base::Error::plain(base::ErrIO, where + ": not an IP address");
    ec = tryListen(addr, false);
  }
  if (ec) return base::Error::plain(base::ErrIO, where + ": " + step + ": " + ec.message());
  return {};
}

}  // namespace quarro::server
