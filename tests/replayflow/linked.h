#pragma once
// The program's wiring of the one-touch replay over a real link to an OBS
// on a loopback port, for the real-OBS flow tests and the press benchmark.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "obs/client.h"
#include "obs/obs_tree.h"
#include "obslink/link.h"
#include "replay/manager.h"
#include "replayflow/flow.h"

namespace quarro::replayflow::testing {
namespace fs = std::filesystem;

// OBS asks in a dialog before it starts an output for an empty scene; a
// picture source in its first scene keeps the dialog away.
inline base::Status addColourSource(obs::Client& c) {
  obs::Client::Json color = {{"sceneName", "Scene"},
                             {"inputName", "quarro-colour"},
                             {"inputKind", "color_source_v3"},
                             {"inputSettings", {{"color", 4278190335u}, {"width", 640}, {"height", 360}}}};
  return c.Call(base::Context().withTimeout(std::chrono::seconds(10)), "CreateInput", &color);
}

// The flow over the link's Do, with its watcher over the link's status, as
// start-up wires them; manual mode to the port, no password.
struct LinkedFlow {
  fs::path root;
  std::string why;  // "" when all is in place
  std::unique_ptr<obslink::Link> link;
  std::unique_ptr<OBS> flowOBS;
  std::unique_ptr<replay::Manager> library;
  std::unique_ptr<Replays> replays;
  std::unique_ptr<Flow> flow;
  std::function<void()> stopWatch, unsubscribe;
  std::thread watch;
  LinkedFlow(int port, std::chrono::milliseconds callLimit) {
    root = fs::temp_directory_path() / ("quarro-flow-served-" + std::to_string(::getpid()));
    fs::remove_all(root);
    obslink::Deps d;
    d.Manual = [port] {
      obslink::Manual m;
      m.on = true;
      m.config.Host = "127.0.0.1";
      m.config.Port = port;
      return m;
    };
    d.Plan = [] { return obs::testkit::programPlan(); };
    d.CallLimit = callLimit;
    d.Log = [](const std::string&) {};
    link = obslink::Link::Start(d);
    flowOBS = linkOBS(*link);
    auto m = replay::Manager::Open(root / "replay", "", "");
    if (!m.ok()) {
      why = m.error().message();
      return;
    }
    library = std::move(*m);
    replays = libraryReplays(*library);
    Options o;
    o.FailedFor = std::chrono::seconds(30);
    flow = Flow::New(flowOBS.get(), replays.get(), o);
    auto [ctx, stop] = base::Context().withCancel();
    stopWatch = stop;
    auto sub = link->Subscribe();
    unsubscribe = sub.cancel;
    auto first = link->Snapshot();
    watch = std::thread([this, ctx = ctx, q = sub.queue, first] { flow->WatchOBS(ctx, q, first); });
  }
  ~LinkedFlow() {
    if (stopWatch) stopWatch();
    if (unsubscribe) unsubscribe();
    if (watch.joinable()) watch.join();
    if (flow) flow->Close();
    link->Close();
    if (library) library->Close();
    fs::remove_all(root);
  }
  // How long until the flow's buffer reads want; nullopt past the limit.
  std::optional<std::chrono::milliseconds> bufferReads(Buffer want, std::chrono::milliseconds limit) {
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < limit) {
      if (flow->Status().buffer == want) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
};

}  // namespace quarro::replayflow::testing
