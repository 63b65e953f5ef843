// The two multiplexed event streams: the console's and the overlay pages'.
// Each request gets its own envelope queue and one relay per topic whose
// manager exists; the relays end and drop their subscriptions with it.
#include <openssl/evp.h>

#include <algorithm>
#include <mutex>

#include "base/random.h"
#include "server/routes_streams.h"

#include "graphics/graphics.h"
#include "graphics/json.h"
#include "server/features.h"
#include "replay/codec.h"
#include "replay/manager.h"
#include "replayflow/flow.h"
#include "server/reply.h"
#include "server/stream.h"
#include "server/topics.h"
#include "sponsor/codec.h"
#include "sponsor/manager.h"
#include "store/json.h"

namespace quarro::server {

namespace {

// A walk visits a folder's entries by name, so "a/x" (inside "a") comes
// before "a.css" although '.' sorts before '/'.
bool walkOrder(std::string_view a, std::string_view b) {
  for (;;) {
    size_t sa = a.find('/'), sb = b.find('/');
    std::string_view ha = a.substr(0, sa), hb = b.substr(0, sb);
    if (ha != hb) return ha < hb;
    if (sa == std::string_view::npos || sb == std::string_view::npos) return sa == std::string_view::npos && sb != std::string_view::npos;
    a.remove_prefix(sa + 1);
    b.remove_prefix(sb + 1);
  }
}

std::string identity(const std::string& s) { return s; }

}  // namespace

std::string encodeDisk(const std::string& writeError) {
  return base::dumpJSON(base::Json{{"writeError", writeError}});
}

std::string encodeLive(const store::SnapshotPtr& snap) { return snap ? store::snapshotText(*snap) : "null"; }

base::Json toJson(const OBSStatus& s) {
  base::Json j{{"state", s.state}, {"message", s.message}};
  if (!s.obsVersion.empty()) j["obsVersion"] = s.obsVersion;
  j["ready"] = s.ready;
  j["updatedAt"] = s.updatedAt;
  return j;
}

std::string encodeOBS(const OBSStatus& s) { return base::dumpJSON(toJson(s)); }

std::string buildHashOf(std::span<const webfs::File> files) {
  std::vector<const webfs::File*> order;
  for (auto& f : files) order.push_back(&f);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return walkOrder(a->path, b->path); });
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (auto* f : order) {
    std::string path = "web/" + std::string(f->path);
    EVP_DigestUpdate(ctx, path.data(), path.size());
    EVP_DigestUpdate(ctx, f->data.data(), f->data.size());
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, out, &n);
  EVP_MD_CTX_free(ctx);
  return base::hexEncode(std::string_view(reinterpret_cast<const char*>(out), n)).substr(0, 16);
}

std::string buildHash() {
  static const std::string hash = buildHashOf(webfs::files());
  return hash;
}

void streamRoutes(Routes& mux, const StreamRoutesDeps& deps) {
  store::Store* st = deps.store;
  sponsor::Manager* sponsors = deps.sponsors;
  replay::Manager* replays = deps.replays;
  graphics::Manager* g = &deps.graphics;
  OBSLink* obs = deps.obs;
  Look* look = deps.look;
  replayflow::Flow* flow = deps.flow;
  // Topics in the order a client receives their first values.
  auto live = [st](Mux& m) {
    if (!st) return;
    m.forward<store::SnapshotPtr>(
        "live", [st] { return st->Subscribe(); },
        [st] { return std::make_shared<const store::Snapshot>(st->Snapshot()); }, encodeLive);
  };
  auto sponsor = [sponsors](Mux& m) {
    if (!sponsors) return;
    m.forward<sponsor::Snapshot>(
        "sponsor", [sponsors] { return sponsors->Subscribe(); }, [sponsors] { return sponsors->Snapshot(); },
        [](const sponsor::Snapshot& s) { return base::dumpJSON(sponsor::toJSON(s)); });
  };
  auto replay = [replays](Mux& m) {
    if (!replays) return;
    m.forward<replay::Snapshot>(
        "replay", [replays] { return replays->Subscribe(); }, [replays] { return replays->Snapshot(); },
        [](const replay::Snapshot& s) { return base::dumpJSON(replay::toJSON(s)); });
  };
  auto graphicsTopic = [g](Mux& m) {
    m.forward<graphics::State>(
        "graphics", [g] { return g->Subscribe(); }, [g] { return g->Snapshot(); },
        [](const graphics::State& s) { return base::dumpJSON(graphics::toJson(s)); });
  };
  auto obsTopic = [obs](Mux& m) {
    if (!obs) return m.offer("obs", encodeOBS(unavailableOBS()));
    m.forward<OBSStatus>(
        "obs", [obs] { return obs->Subscribe(); }, [obs] { return obs->Snapshot(); }, encodeOBS);
  };
  auto theme = [look](Mux& m) {
    if (!look) return;
    m.forward<std::string>(
        "theme", [look] { return look->SubscribeJSON(); }, [look] { return look->ViewJSON(); }, identity);
  };
  auto flowTopic = [flow](Mux& m) {
    if (!flow) return;
    m.forward<replayflow::Status>(
        "flow", [flow] { return flow->Subscribe(); }, [flow] { return flow->Status(); },
        [](const replayflow::Status& s) { return base::dumpJSON(replayflow::toJSON(s)); });
  };

  // Kept apart from "live" so the match snapshot's bytes never depend on the
  // disk; the overlay pages have no use for it.
  auto disk = [st](Mux& m) {
    if (!st) return;
    m.forward<std::string>(
        "disk", [st] { return st->SubscribeWriteError(); }, [st] { return st->WriteError(); }, encodeDisk);
  };

  mux.handle("GET /api/app/events", [=](Request& r, Response& w) {
    auto m = Mux::New();
    live(*m);
    disk(*m);
    sponsor(*m);
    replay(*m);
    graphicsTopic(*m);
    obsTopic(*m);
    theme(*m);
    flowTopic(*m);
    streamEvents(w, r, envelopeJSON("hello", "null"), m.get());
    m->close();
  });
  mux.handle("GET /api/overlay/events", [=](Request& r, Response& w) {
    auto m = Mux::New();
    live(*m);
    graphicsTopic(*m);
    theme(*m);
    sponsor(*m);
    replay(*m);
    base::Json hello{{"build", buildHash()}};
    streamEvents(w, r, envelopeJSON("hello", base::dumpJSON(hello)), m.get());
    m->close();
  });
}

}  // namespace quarro::server
