// The self-test and the pages' reports to the log.
#include "server/routes_diagnose.h"

#include "base/log.h"
#include "diag/diag.h"
#include "server/reply.h"

namespace quarro::server {

// Each handler is passed through requireControl before it is registered. The self-test's handler
// keeps its own copy of diagnose, so the caller's may go once this returns.
void diagnoseRoutes(Routes& mux, const Access& access, std::function<std::string(const base::Context& ctx)> diagnose) {
  auto requireControl = [&access](Handler h) { return access.requireControl(std::move(h)); };
  if (diagnose) {
    mux.handle("GET /api/diagnose", requireControl([diagnose](Request& r, Response& w) {
                 writeJSONText(w, 200, diagnose(r.context()));
               }));
  }
  mux.handle("POST /api/client-log", requireControl([](Request& r, Response& w) {
               base::Json body;
               if (!decode(w, r, 4096, body)) return;
               std::string msg;
               // The object test comes first, so that readString and the find below it only run on
               // a JSON object.
               if (!body.is_object() || !base::readString(body, "msg", msg)) return fail(w, badJSON());
               // A report without a message is not worth a line.
               if (auto it = body.find("msg"); it != body.end() && !it->is_null())
                 base::log::printf("window: {}", diag::clientLogLine(msg));
               // Sent whether or not a line was logged; the page can't tell the two apart.
               w.writeHeader(204);
             }));
}

}  // namespace quarro::server
