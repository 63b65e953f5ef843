// The team-logo routes. An upload is read straight from the connection into
// the library, which refuses it while it is still small enough to hold;
// the team's logo and both its colours then change in one command.
#include "server/routes_logos.h"

#include <string>

#include "base/json.h"
#include "command/path.h"
#include "logos/logos.h"
#include "server/body_reader.h"
#include "server/query_int.h"
#include "server/reply.h"
#include "sport/json.h"

namespace quarro::server {

namespace {

// One byte past the library's own limit, so that its check, which reads one
// byte past the limit, always answers first.
constexpr int64_t kBodyLimit = logos::kMaxBytes + 1;

// A body the connection refused for its length gets the library's own
// text for a picture over its limit.
const std::string kTooLarge = base::Error::make(logos::ErrInvalidLogo, "ảnh quá lớn").message();

// The library's refusals and the body limit's are one answer, 422 with the
// library's text (it begins "invalid logo: " and is sent whole); anything
// else (the disk) is 500.
const Refusal kLogoRefusals[] = {{ErrBodyTooLarge, 422, kTooLarge}, {logos::ErrInvalidLogo, 422}, {kAnyKind, 500}};

}  // namespace

void logoRoutes(Routes& mux, const Access& access, const LogoRoutesDeps& deps) {
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };
  logos::Store* lib = deps.logos;
  command::Path* commands = &deps.commands;

  mux.handle("GET /assets/logo/{file}", [lib](Request& r, Response& w) {
    if (!lib) return notFound(w);
    serveAsset(w, r, lib->Dir(), logos::isLogoName,
               [](std::string_view name) { return std::string(logos::ContentType(name)); });
  });

  mux.handle("POST /api/logo", control([lib, commands](Request& r, Response& w) {
               if (!lib) return notFound(w);
               auto team = queryBit(r, "team");
               if (!team) return fail(w, invalidRequest("bad team"));
               BodyReader body(r, kBodyLimit);
               auto added = lib->Add(body);
               if (!added) return fail(w, added.error(), kLogoRefusals);
               sport::Command cmd;
               cmd.type = "set_profile";
               cmd.team = *team;
               cmd.logo = added->file;
               // Sent even when empty: a logo without colours clears the old ones.
               cmd.color = added->palette.primary;
               cmd.color2 = added->palette.secondary;
               auto snap = commands->Apply(std::move(cmd));
               if (!snap) return fail(w, snap.error(), kCommandRefusals);
               base::Json out = base::Json::object();
               out["file"] = added->file;
               out["palette"] = {{"primary", added->palette.primary}, {"secondary", added->palette.secondary}};
               out["state"] = sport::toJson(snap->state);
               writeJSON(w, 200, out);
             }));

  // The colours stay as they are, and the file stays for the next upload.
  mux.handle("DELETE /api/logo", control([lib, commands](Request& r, Response& w) {
               if (!lib) return notFound(w);
               auto team = queryBit(r, "team");
               if (!team) return fail(w, invalidRequest("bad team"));
               sport::Command cmd;
               cmd.type = "set_profile";
               cmd.team = *team;
               cmd.logo = "";
               auto snap = commands->Apply(std::move(cmd));
               if (!snap) return fail(w, snap.error(), kCommandRefusals);
               base::Json out = base::Json::object();
               out["state"] = sport::toJson(snap->state);
               writeJSON(w, 200, out);
             }));
}

}  // namespace quarro::server
