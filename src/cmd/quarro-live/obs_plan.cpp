/*
 * Builds the list of overlay pages for OBS and works out which address OBS should load them from.
 * obsPlanFor starts from loopback and asks for a local address only for a manual OBS on another
 * host. localIPFor finds that address by running the system's name lookup on a detached thread and
 * waiting a limited time for it.
 */
#include "cmd/quarro-live/obs_plan.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quarro::cli {

namespace {

constexpr auto kLookupLimit = std::chrono::seconds(2);

// Name lookup has no time limit of its own: it runs on a thread of its own,
// left to finish alone when it takes too long.
struct Lookup {
  std::mutex mu;
  std::condition_variable cv;
  // Tells a finished lookup that found nothing from one still running, as ip is empty in both
  // cases.
  bool done = false;
  std::string ip;
};

std::string localAddressToward(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) return "";
  std::string ip;
  // Tries the resolved addresses in order and stops at the first that yields a local address; one
  // whose socket cannot be opened or connected is passed over.
  for (addrinfo* a = res; a && ip.empty(); a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Connecting a UDP socket only picks the route and the local address.
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* at = local.ss_family == AF_INET6
                           ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr)
                           : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&local)->sin_addr);
      if (::inet_ntop(local.ss_family, at, text, sizeof text)) ip = text;
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return ip;
}

}  // namespace

std::string localIPFor(const std::string& host, int port) {
  // Shared with the thread, which may still write its answer after this function has timed out and
  // returned. For the same reason host and port are captured by copy.
  auto l = std::make_shared<Lookup>();
  std::thread([l, host, port] {
    std::string ip = localAddressToward(host, port);
    std::lock_guard lk(l->mu);
    l->ip = std::move(ip);
    l->done = true;
    l->cv.notify_all();
  }).detach();
  std::unique_lock lk(l->mu);
  // Testing done covers both a wake-up without cause and a thread that finished before the wait
  // began.
  if (!l->cv.wait_for(lk, kLookupLimit, [&] { return l->done; })) return "";
  return l->ip;
}

obs::Plan obsPlanFor(const std::string& port, const std::string& token, const appsettings::Settings& s,
                     const LocalIP& localIP) {
  std::string base = "http://127.0.0.1:" + port + "/";
  std::string query;
  if (s.obs.mode == "manual" && !appsettings::IsLocalHost(s.obs.host)) {
    // Either failure, no route or too slow a lookup, arrives here as an empty string and leaves
    // base and query as they were.
    std::string ip = localIP(s.obs.host, int(s.obs.port));
    if (!ip.empty()) {
      // A colon means an IPv6 address, which a URL needs in brackets to keep its colons apart from
      // the one before the port.
      base = "http://" + (ip.find(':') != std::string::npos ? "[" + ip + "]" : ip) + ":" + port + "/";
      query = "?token=" + token;
    }
  }
  struct Page {
    std::string_view name;
    const char* page;
    bool audio;
    // Marks the pages that get query appended. On the loopback base query is empty, so no address
    // carries the token there.
    bool token;
  };
  static constexpr Page pages[] = {
      {obs::PlanScoreboard, "overlay.html", false, false},
      {obs::PlanGraphics, "graphics-overlay.html", false, false},
      {obs::PlanSponsor, "sponsor-overlay.html", true, true},
      {obs::PlanReplay, "replay-overlay.html", true, true},
  };
  obs::Plan p;
  p.Scene = std::string(obs::PlanScene);
  for (const Page& pg : pages) {
    p.Sources.push_back({std::string(pg.name), base + pg.page + (pg.token ? query : ""), pg.audio});
  }
  p.IncludeAll = true;
  return p;
}

}  // namespace quarro::cli
