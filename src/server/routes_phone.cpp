/*
 * Builds the links that other devices open and answers the short ones. The info route lists the
 * machine's addresses and combines each with the port and the current tokens; a short link is
 * checked against its code and redirected to the page with a token in the query. Tokens are read
 * from the access object on each request, so a rotated scorer token counts at once.
 */
#include "server/routes_phone.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "server/reply.h"

namespace quarro::server {

namespace {

void redirect(Response& w, const std::string& to) {
  w.header().set("Location", to);
  w.writeHeader(302);
}

}  // namespace

// If the interfaces can't be listed the result is empty, which later means no links, not an error.
std::vector<std::string> lanIPs() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may come without an address.
    if (!a->ifa_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
      // Only IPv4 addresses mapped into IPv6 pass; their four octets are bytes 12 to 15, so byte
      // 12 is the first octet.
      if (!IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) || in6->sin6_addr.s6_addr[12] == 127) continue;
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      continue;
    }
    out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

// The three link lists run parallel to ips; with no addresses they are empty arrays, while the
// port and tokens are still filled in.
base::Json phoneInfo(const std::vector<std::string>& ips, const std::string& port, const std::string& token,
                     const std::string& scorer, const std::string& remote) {
  base::Json mobile = base::Json::array(), remotes = base::Json::array(), scorers = base::Json::array();
  for (auto& ip : ips) {
    std::string base = "http://" + ip + ":" + port;
    mobile.push_back(base + "/control.html?token=" + token);
    scorers.push_back(base + "/s/" + scorer);
    remotes.push_back(base + "/r/" + remote);
  }
  return base::Json{{"mobileLinks", mobile}, {"port", port},          {"remoteLinks", remotes},
                    {"scorerLinks", scorers}, {"scorerToken", scorer}, {"token", token}};
}

void phoneRoutes(Routes& mux, Access& access, std::string port, bool loopbackOnly) {
  Access* a = &access;
  auto control = [a](Handler h) { return a->requireControl(std::move(h)); };
  mux.handle("GET /api/info", control([a, port, loopbackOnly](Request&, Response& w) {
               auto ips = loopbackOnly ? std::vector<std::string>{} : lanIPs();
               writeJSON(w, 200, phoneInfo(ips, port, a->token(), a->scorerToken(), a->remoteCode()));
             }));
  mux.handle("POST /api/scorer-token/rotate", control([a](Request&, Response& w) {
               auto t = a->rotateScorerToken();
               if (!t.ok()) return fail(w, t.error());
               writeJSON(w, 200, base::Json{{"scorerToken", *t}});
             }));

  mux.handle("GET /s/{token}", [a](Request& r, Response& w) {
    // Copied once, so the token compared and the token sent are the same even if a rotation falls
    // in between.
    std::string scorer = a->scorerToken();
    if (!tokensEqual(r.pathValue("token"), scorer)) return notFound(w);
    redirect(w, "/scorer.html?token=" + scorer);
  });
  mux.handle("GET /r/{code}", [a](Request& r, Response& w) {
    if (!tokensEqual(r.pathValue("code"), a->remoteCode())) return notFound(w);
    redirect(w, "/remote.html?token=" + a->token());
  });
}

}  // namespace quarro::server
