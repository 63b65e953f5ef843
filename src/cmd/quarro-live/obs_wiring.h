#pragma once
// The OBS link as the server and the self-test see it.
#include <memory>
#include <string>

#include "appsettings/settings.h"
#include "base/queue.h"
#include "diag/diag.h"
#include "obslink/link.h"
#include "server/features.h"

namespace quarro::cli {

// What start-up gives the link: the plan for this port and token under the
// settings current at each apply, and the manual OBS of those settings.
obslink::Deps linkDeps(const std::string& port, const std::string& token, appsettings::Store* settings);

// The link behind the server's seam. Its own subscribers receive every
// status the link publishes, in the server's type.
class LinkView : public server::OBSLink {
 public:
  explicit LinkView(obslink::Link* link);
  ~LinkView() override;
  LinkView(const LinkView&) = delete;
  LinkView& operator=(const LinkView&) = delete;

  server::OBSStatus Snapshot() override;
  base::Subscription<server::OBSStatus> Subscribe() override;
  void Reload() override;
  void Sync() override;

 private:
  obslink::Link* link_;
  base::Publisher<server::OBSStatus> pub_{8};
  base::Subscription<obslink::Snapshot> from_;
};

server::OBSStatus toServer(const obslink::Snapshot& s);
// The self-test's view of the link: its status, and requests on the
// connection being served.
void feedSelfTest(diag::Deps& d, obslink::Link* link);

}  // namespace quarro::cli
