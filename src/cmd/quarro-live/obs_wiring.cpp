/*
 * Fills in the callbacks through which the OBS link reads its plan and settings and through which
 * the self-test reaches OBS. They hold plain pointers to the settings store and the link, so both
 * must outlive them.
 */
#include "cmd/quarro-live/obs_wiring.h"

#include <chrono>

#include "base/json.h"
#include "cmd/quarro-live/obs_plan.h"

namespace quarro::cli {

obslink::Deps linkDeps(const std::string& port, const std::string& token, appsettings::Store* settings) {
  obslink::Deps d;
  // Settings are read at each call, so a change takes effect without rebuilding the callbacks;
  // port and token are fixed copies.
  d.Plan = [port, token, settings] { return obsPlanFor(port, token, settings->Get()); };
  d.Manual = [settings] {
    appsettings::OBS o = settings->Get().obs;
    obslink::Manual m;
    if (o.mode != "manual") return m;
    m.on = true;
    m.config.Host = o.host;
    m.config.Port = int(o.port);
    m.config.Password = o.password;
    return m;
  };
  return d;
}

void feedSelfTest(diag::Deps& d, obslink::Link* link) {
  d.OBS = [link] {
    obslink::Snapshot s = link->Snapshot();
    return diag::OBSStatus{s.state, s.message, s.obsVersion};
  };
  d.Do = [link](const std::function<base::Status(const diag::OBSCall&)>& step) {
    // One deadline for the whole step: all requests it makes share these ten seconds.
    auto ctx = base::Context::background().withTimeout(std::chrono::seconds(10));
    return link->Do(ctx, [&step](const base::Context& c, obs::Client& client) {
      return step([&](const std::string& type, const std::string& dataJSON) -> base::Result<std::string> {
        auto data = base::parseJSON(dataJSON);
        if (!data.ok()) return data.error();
        base::Json out;
        if (auto st = client.Call(c, type, &*data, &out); !st) return st.error();
        // A reply without data becomes an empty string instead of the text "null".
        return out.is_null() ? std::string() : base::dumpJSON(out);
      });
    });
  };
}

}  // namespace quarro::cli
