// The match routes, phone access and the one command path. Every change of
// the match from a client passes applyCommand, which keeps the remembered
// team profiles in step with the match.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <thread>

#include "base/random.h"
#include "base/text.h"
#include "graphics/graphics.h"
#include "presets/presets.h"
#include "rosters/rosters.h"
#include "server/reply.h"
#include "server/server.h"
#include "server/stream.h"
#include "server/topics.h"
#include "sport/json.h"
#include "store/json.h"

namespace quarro::server {

namespace {

bool bareProfile(const sport::Team& t) {
  return t.logo.empty() && t.color.empty() && t.shortName.empty() && t.coach.empty() && t.squad.empty();
}

base::Json infoList() {
  base::Json list = base::Json::array();
  for (auto& i : sport::List()) list.push_back(sport::toJson(i));
  return list;
}

void redirect(Response& w, const std::string& to) {
  w.header().set("Location", to);
  w.writeHeader(302);
}

}  // namespace

std::vector<std::string> lanIPs() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
      if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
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

sport::Config Server::setupFor(const sport::Rules& rules, std::string_view sportId) const {
  sport::Config cfg;
  if (auto remembered = presets_ ? presets_->Config(sportId) : std::nullopt) {
    cfg = *remembered;
  } else {
    cfg = rules.Info().defaults;
  }
  cfg.sport = std::string(sportId);
  return cfg;
}

sport::Info Server::currentSport() const {
  auto* rules = sport::Get(store_->Snapshot().state.config.sport);
  return rules ? rules->Info() : sport::Info{};
}

void Server::rememberTeam(const sport::Team& t) {
  if (t.name.empty()) return;
  rosters::Entry e{t.logo, t.color, t.color2, t.shortName, t.coach, t.formation, t.squad};
  (void)rosters_->Put(t.name, e);
}

void Server::restoreRosters(store::Snapshot& snap) {
  for (int side = 0; side < 2; ++side) {
    const sport::Team& t = snap.state.teams[side];
    if (!bareProfile(t)) continue;
    auto e = rosters_->Get(t.name);
    if (!e) continue;
    if (!e->logo.empty() || !e->color.empty() || !e->color2.empty() || !e->shortName.empty()) {
      sport::Command c;
      c.type = "set_profile";
      c.team = side;
      c.logo = e->logo;
      c.color = e->color;
      c.color2 = e->color2;
      c.shortName = e->shortName;
      if (auto s = store_->Apply(c); s.ok()) snap = std::move(*s);
    }
    if (!e->squad.empty() || !e->coach.empty() || !e->formation.empty()) {
      base::Json players = base::Json::array();
      for (auto& p : e->squad) players.push_back(sport::toJson(p));
      base::Json payload{{"coach", e->coach}, {"formation", e->formation}, {"players", players}};
      sport::Command c;
      c.type = "set_squad";
      c.team = side;
      c.payload = base::dumpJSON(payload);
      if (auto s = store_->Apply(c); s.ok()) snap = std::move(*s);
    }
  }
}

base::Result<store::Snapshot> Server::applyCommand(sport::Command cmd) {
  std::string type = cmd.type;
  int64_t team = cmd.team;
  std::array<std::string, 2> before;
  if (type == "set_names" && rosters_) {
    auto s = store_->Snapshot();
    before = {s.state.teams[0].name, s.state.teams[1].name};
  }
  auto res = store_->Apply(std::move(cmd));
  if (!res.ok() || !rosters_) return res;
  store::Snapshot snap = std::move(*res);
  // The follow-up steps never fail the command: each one the store refuses
  // is skipped, and the answer is the state after the last that succeeded.
  if (type == "set_names") {
    for (int side = 0; side < 2; ++side) {
      if (base::foldName(before[side]) == base::foldName(snap.state.teams[side].name)) continue;
      sport::Command clear;
      clear.type = "set_profile";
      clear.team = side;
      clear.logo = clear.color = clear.color2 = clear.shortName = std::string();
      if (auto s = store_->Apply(clear); s.ok()) snap = std::move(*s);
      sport::Command squad;
      squad.type = "set_squad";
      squad.team = side;
      squad.payload = "{}";
      if (auto s = store_->Apply(squad); s.ok()) snap = std::move(*s);
    }
    restoreRosters(snap);
  } else if (type == "set_profile" || type == "set_squad") {
    if (sport::validSide(team)) rememberTeam(snap.state.teams[team]);
  } else if (type == "load_match") {
    restoreRosters(snap);
  }
  return snap;
}

void Server::registerMatch(Routes& mux) {
  mux.handle("GET /api/state", [this](Request&, Response& w) {
    writeJSONText(w, 200, store::encodeSnapshot(store_->Snapshot()));
  });
  mux.handle("GET /api/events", [this](Request& r, Response& w) {
    streamTopic<store::SnapshotPtr>(
        w, r, [this] { return store_->Subscribe(); },
        [this] { return std::make_shared<const store::Snapshot>(store_->Snapshot()); }, encodeLive);
  });
  mux.handle("GET /api/sports", [](Request&, Response& w) { writeJSON(w, 200, infoList()); });
  mux.handle("POST /api/command", [this](Request& r, Response& w) {
    Level level = accessLevel(r);
    if (level == levelNone) return writeError(w, 401, "unauthorized");
    sport::Command cmd;
    if (!decode(w, r, 65536, cmd)) return;
    if (level == levelScorer && !scorerMay(cmd.type))
      return writeError(w, 403, "forbidden: the scorer link can only record points");
    if (theme_) {
      auto look = theme_->Get();
      cmd.ServeClock = look.serveClock && !look.serveClockManual;
    }
    auto snap = applyCommand(std::move(cmd));
    if (!snap.ok()) return writeError(w, 422, snap.error().message());
    writeJSONText(w, 200, store::encodeSnapshot(*snap));
  });

  mux.handle("GET /api/info", requireControl([this](Request&, Response& w) {
               writeJSON(w, 200, phoneInfo(lanIPs(), port_, token(), currentScorerToken(), remoteCode()));
             }));
  mux.handle("POST /api/scorer-token/rotate", requireControl([this](Request&, Response& w) {
               auto t = RotateScorerToken();
               if (!t.ok()) return writeError(w, 500, t.error().message());
               writeJSON(w, 200, base::Json{{"scorerToken", *t}});
             }));

  mux.handle("GET /s/{token}", [this](Request& r, Response& w) {
    std::string scorer = currentScorerToken();
    if (!tokensEqual(r.pathValue("token"), scorer)) return notFound(w);
    redirect(w, "/scorer.html?token=" + scorer);
  });
  mux.handle("GET /r/{code}", [this](Request& r, Response& w) {
    if (!tokensEqual(r.pathValue("code"), remoteCode())) return notFound(w);
    redirect(w, "/remote.html?token=" + token());
  });
}

// Puts the summary on air when the match is decided (a drawn football match
// too) and takes it off when an undo reopens it. Only the transition counts,
// taken from the last snapshot seen, so a missed snapshot loses nothing.
struct SummaryWatcher {
  base::Subscription<store::SnapshotPtr> sub;
  std::thread task;
  ~SummaryWatcher() {
    sub.queue->close();
    if (task.joinable()) task.join();
    sub.cancel();
  }
};

void Server::watchSummary() {
  if (!store_) return;
  auto w = std::make_shared<SummaryWatcher>();
  w->sub = store_->Subscribe();
  bool decided = store_->Snapshot().state.winner >= 0;
  auto queue = w->sub.queue;
  w->task = std::thread([this, queue, decided]() mutable {
    while (auto snap = queue->pop()) {
      bool now = (*snap)->state.winner >= 0;
      if (graphics_ && theme_) {
        if (now && !decided) {
          if (theme_->Get().summaryAuto) {
            graphics::Panel p;
            p.kind = "summary";
            (void)graphics_->Show(p);
          }
        } else if (!now && decided) {
          if (graphics_->Snapshot().On("summary")) graphics_->Hide();
        }
      }
      decided = now;
    }
  });
  summary_ = w;
}

}  // namespace quarro::server
