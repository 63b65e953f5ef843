// The two multiplexed event streams: the console's and the overlay pages'.
// Each topic whose manager exists has one channel, shared by both streams
// and all their clients; each request gets its own envelope queue fed from
// the channels, and drops its subscriptions with it.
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
#include "sport/json.h"
#include "store/json.h"
#include "theme/json.h"
#include "theme/manager.h"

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
  graphics::Manager* g = deps.graphics;
  OBSLink* obs = deps.obs;
  theme::Manager* look = deps.look;
  replayflow::Flow* flow = deps.flow;
  // One channel per topic, shared by both streams and all their clients, so
  // each value is encoded once however many pages follow it.
  std::shared_ptr<Channel> liveCh, diskCh, sponsorCh, replayCh, graphicsCh, themeCh, flowCh, obsCh;
  if (st) {
    liveCh = Channel::Of<store::SnapshotPtr>(
        "live", [st] { return st->Subscribe(); },
        [st] { return std::make_shared<const store::Snapshot>(st->Snapshot()); }, encodeLive);
    // Kept apart from "live" so the match snapshot's bytes never depend on
    // the disk; the overlay pages have no use for it.
    diskCh = Channel::Of<std::string>(
        "disk", [st] { return st->SubscribeWriteError(); }, [st] { return st->WriteError(); }, encodeDisk);
  }
  if (sponsors) {
    sponsorCh = Channel::Of<sponsor::Snapshot>(
        "sponsor", [sponsors] { return sponsors->Subscribe(); }, [sponsors] { return sponsors->Snapshot(); },
        [](const sponsor::Snapshot& s) { return base::dumpJSON(sponsor::toJSON(s)); });
  }
  if (replays) {
    replayCh = Channel::Of<replay::Snapshot>(
        "replay", [replays] { return replays->Subscribe(); }, [replays] { return replays->Snapshot(); },
        [](const replay::Snapshot& s) { return base::dumpJSON(replay::toJSON(s)); });
  }
  if (g) {
    graphicsCh = Channel::Of<graphics::State>(
        "graphics", [g] { return g->Subscribe(); }, [g] { return g->Snapshot(); },
        [](const graphics::State& s) { return base::dumpJSON(graphics::toJson(s)); });
  }
  if (obs) {
    obsCh = Channel::Of<OBSStatus>(
        "obs", [obs] { return obs->Subscribe(); }, [obs] { return obs->Snapshot(); }, encodeOBS);
  }
  if (look) {
    themeCh = Channel::Of<theme::View>(
        "theme", [look] { return look->Subscribe(); }, [look] { return look->Get(); }, theme::encodeView);
  }
  if (flow) {
    flowCh = Channel::Of<replayflow::Status>(
        "flow", [flow] { return flow->Subscribe(); }, [flow] { return flow->Status(); },
        [](const replayflow::Status& s) { return base::dumpJSON(replayflow::toJSON(s)); });
  }
  auto join = [](Mux& m, const std::shared_ptr<Channel>& c) {
    if (c) m.join(*c);
  };

  // Topics in the order a client receives their first values.
  mux.handle("GET /api/app/events", [=](Request&, Response& w) {
    auto m = Mux::New();
    join(*m, liveCh);
    join(*m, diskCh);
    join(*m, sponsorCh);
    join(*m, replayCh);
    join(*m, graphicsCh);
    if (obsCh) {
      join(*m, obsCh);
    } else {
      m->offer("obs", encodeOBS(unavailableOBS()));
    }
    join(*m, themeCh);
    join(*m, flowCh);
    streamEvents(w, envelopeJSON("hello", "null"), m);
  });
  mux.handle("GET /api/overlay/events", [=](Request&, Response& w) {
    auto m = Mux::New();
    join(*m, liveCh);
    join(*m, graphicsCh);
    join(*m, themeCh);
    join(*m, sponsorCh);
    join(*m, replayCh);
    // The sports' words come with the build: both change only with the
    // program, and the pages need them before the first match to draw.
    base::Json hello{{"build", buildHash()}, {"sports", sport::infoList()}};
    streamEvents(w, envelopeJSON("hello", base::dumpJSON(hello)), m);
  });
}

}  // namespace quarro::server
