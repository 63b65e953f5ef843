#pragma once
// What both flow suites lend the flow: the link's Do over a client the test
// dialled, and a wait for the phase a press reaches.
#include <chrono>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "obs/client.h"
#include "replayflow/flow.h"

namespace quarro::replayflow {

// A failed check prints the word, not the number.
inline void PrintTo(Phase p, std::ostream* os) { *os << text(p); }
inline void PrintTo(Buffer b, std::ostream* os) { *os << text(b); }

}  // namespace quarro::replayflow

namespace quarro::replayflow::testing {

// The link's Do: the dialled client, or not connected.
class TestOBS final : public OBS {
 public:
  std::shared_ptr<obs::Client> client;
  std::chrono::milliseconds limit{std::chrono::seconds(20)};
  base::Status Do(const base::Context& ctx, const Fn& fn) override {
    if (!client) return base::Error::make(obslink::ErrNotConnected);
    return fn(ctx, *client);
  }
  std::chrono::milliseconds CallLimit() const override { return limit; }
  // What the link would pass on of OBS's output events.
  base::Publisher<obs::Event> outputs{16};
  base::Subscription<obs::Event> SubscribeOutputs() override { return outputs.subscribe(); }
};

// Waits until the phase is one of the given, looking every step; the last
// status either way.
inline Status waitPhase(Flow& flow, std::initializer_list<Phase> phases, std::chrono::milliseconds limit,
                        std::chrono::milliseconds step) {
  auto until = std::chrono::steady_clock::now() + limit;
  Status s;
  while (std::chrono::steady_clock::now() < until) {
    s = flow.Status();
    for (Phase p : phases) {
      if (s.phase == p) return s;
    }
    std::this_thread::sleep_for(step);
  }
  return s;
}

}  // namespace quarro::replayflow::testing
