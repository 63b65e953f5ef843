// The score dock's description applied to a built tree: with its structure
// unchanged (only texts, as after a point) against building that tree anew.
// The goal is at most 0.2x of a rebuild, with no widget made; the counter
// "ratioToRebuild" gives the first, "widgetsMade" the second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>

#include "dock/build.h"
#include "dock/hotkeys.h"
#include "dockplugin/renderer.h"
#include "sport/rules.h"

namespace {

using namespace quarro;

int countNodes(const QJsonObject& n) {
  int total = 1;
  for (const QJsonValue& c : n.value("c").toArray()) total += countNodes(c.toObject());
  return total;
}

// A football match with both squads: the score dock at its largest.
dock::Input footballInput() {
  const sport::Rules* r = sport::Get("football");
  dock::Input in;
  in.Info = r->Info();
  sport::Teams teams;
  teams[0].name = "Hà Nội FC";
  teams[1].name = "Sài Gòn FC";
  for (int side = 0; side < 2; side++) {
    for (int n = 1; n <= 18; n++) {
      sport::Player p;
      p.number = n;
      p.name = "Cầu thủ " + std::to_string(n);
      p.starter = n <= 11;
      teams[side].squad.push_back(p);
    }
  }
  in.Match.state = r->NewState(in.Info.defaults, teams);
  in.Keys = dock::ResolveKeys(nullptr, in.Info);
  return in;
}

QJsonObject rootOf(const char* kind, const dock::Input& in) {
  auto view = dock::Build(kind, in);
  return QJsonDocument::fromJson(QByteArray::fromStdString(dock::Encode(*view))).object().value("root").toObject();
}

// The score dock's match page with its setup page and the broadcast dock
// below it, in one tree of about 120 nodes: a dock at its busiest.
QJsonObject root(dock::Input in) {
  QJsonObject score = rootOf("score", in);
  QJsonObject broadcast = rootOf("broadcast", in);
  broadcast["id"] = "broadcast-root";
  in.Page = "setup";
  QJsonObject setup = rootOf("score", in);
  setup["id"] = "setup-root";
  QJsonArray c = score.value("c").toArray();
  c.append(setup);
  c.append(broadcast);
  score["c"] = c;
  return score;
}

struct Dock {
  QWidget host;
  UiRenderer renderer{&host};
  Dock() {
    new QVBoxLayout(&host);
    host.resize(320, 1400);
    host.show();
  }
};

void BM_ApplyUnchangedStructure(benchmark::State& state) {
  dock::Input in = footballInput();
  QJsonObject a = root(in);
  in.Match.state.score = {2, 1};
  in.Match.state.teams[0].name = "Hà Nội FC (đội khách)";
  QJsonObject b = root(in);
  if (UiRenderer::structureKey(a) != UiRenderer::structureKey(b)) {
    state.SkipWithError("the two descriptions differ in structure");
    return;
  }

  // A rebuild: a fresh tree each time, the old one gone with its dock.
  constexpr int rebuilds = 20;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rebuilds; i++) {
    Dock d;
    d.renderer.renderView(i % 2 ? b : a, 0);
    QCoreApplication::processEvents();
  }
  double rebuildNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / rebuilds;

  Dock d;
  d.renderer.renderView(a, 0);
  QCoreApplication::processEvents();
  int widgets = d.host.findChildren<QWidget*>().size();
  bool flip = false;
  for (auto _ : state) {
    d.renderer.renderView(flip ? a : b, 0);
    flip = !flip;
  }
  QCoreApplication::processEvents();
  // The same applies timed like the rebuilds above, for the ratio.
  auto t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < rebuilds; i++) d.renderer.renderView(i % 2 ? b : a, 0);
  double applyNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t1).count() / rebuilds;
  state.counters["nodes"] = countNodes(a);
  state.counters["rebuildUs"] = rebuildNs / 1000;
  state.counters["ratioToRebuild"] = applyNs / rebuildNs;
  state.counters["widgetsMade"] = d.host.findChildren<QWidget*>().size() - widgets;
}
BENCHMARK(BM_ApplyUnchangedStructure)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
