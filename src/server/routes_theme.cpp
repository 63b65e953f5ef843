// The look routes: the look in force and its stream for every client, its
// pictures, and the changes the console, the docks and the tabs send. Every
// change goes through the look manager, which takes its lock for the whole
// step; uploads stream from the connection into the picture folder first.
#include "server/routes_theme.h"

#include <optional>
#include <string>

#include "base/json.h"
#include "server/body_reader.h"
#include "server/reply.h"
#include "server/stream.h"
#include "sponsor/asset.h"
#include "theme/json.h"
#include "theme/manager.h"
#include "theme/thumbnail.h"

namespace quarro::server {

namespace {

constexpr int64_t kLookBody = 65536;
constexpr int64_t kFlagsBody = 1024;

// A body over its read limit and a picture over its kind's limit are one
// answer to the operator; a refused look, an empty upload or one that is no
// picture keep their text, as the common mapping gives them.
constexpr Refusal kLookRefusals[] = {{ErrBodyTooLarge, 413, "tệp quá lớn"}, {base::ErrTooLarge, 413, "tệp quá lớn"}};

void respondTheme(Response& w, const base::Result<theme::View>& result) {
  if (result.ok()) return writeJSON(w, 200, theme::toJson(*result));
  fail(w, result.error(), kLookRefusals);
}

// An absent key or null leaves its switch; any other value but a flag is
// not a body of this route.
bool flagsFrom(const base::Json& j, theme::FlagChange& c) {
  if (!j.is_object()) return false;
  auto flag = [&j](const char* key, std::optional<bool>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  return flag("teamBar", c.teamBar) && flag("summaryAuto", c.summaryAuto) && flag("avatars", c.avatars) &&
         flag("scorers", c.scorers) && flag("scorerStrip", c.scorerStrip) && flag("shootout", c.shootout);
}

}  // namespace

void themeRoutes(Routes& mux, const Access& access, theme::Manager* look) {
  theme::Manager* m = look;
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };
  // Without a look every route answers 404, a changing one only after the
  // control check.
  auto withLook = [m](auto step) {
    return [m, step](Request& r, Response& w) {
      if (!m) return notFound(w);
      step(r, w);
    };
  };

  mux.handle("GET /api/theme", withLook([m](Request&, Response& w) { writeJSON(w, 200, theme::toJson(m->Get())); }));
  mux.handle("GET /api/theme/info", withLook([](Request&, Response& w) { writeJSON(w, 200, theme::infoJson()); }));
  std::shared_ptr<Channel> events;
  if (m) {
    events = Channel::Of<theme::View>("", [m] { return m->Subscribe(); }, [m] { return m->Get(); }, theme::encodeView);
  }
  mux.handle("GET /api/theme/events", withLook([events](Request&, Response& w) { streamChannel(w, *events); }));
  mux.handle("GET /assets/theme/{file}", withLook([m](Request& r, Response& w) {
               serveAsset(w, r, m->AssetsDir(), theme::isPictureName,
                          [](std::string_view name) { return std::string(theme::ContentType(name)); });
             }));

  mux.handle("PUT /api/theme", control(withLook([m](Request& r, Response& w) {
               theme::Settings s;
               if (!decode(w, r, kLookBody, s)) return;
               respondTheme(w, m->Set(std::move(s)));
             })));
  mux.handle("POST /api/theme/flags", control(withLook([m](Request& r, Response& w) {
               base::Json body;
               theme::FlagChange c;
               if (!decode(w, r, kFlagsBody, body)) return;
               if (!flagsFrom(body, c)) return fail(w, badJSON());
               respondTheme(w, m->ChangeFlags(c));
             })));
  mux.handle("POST /api/theme/reset",
             control(withLook([m](Request&, Response& w) { respondTheme(w, m->ResetSport()); })));
  mux.handle("POST /api/theme/logo", control(withLook([m](Request& r, Response& w) {
               BodyReader body(r, sponsor::logoKind.max + 1);
               respondTheme(w, m->SetLogo(body));
             })));
  mux.handle("POST /api/theme/asset", control(withLook([m](Request& r, Response& w) {
               BodyReader body(r, sponsor::logoKind.max + 1);
               auto name = m->AddAsset(body);
               if (!name.ok()) return respondTheme(w, name.error());
               writeJSON(w, 200, base::Json{{"file", *name}});
             })));

  // The pictures of the current sport's own look: set by an upload (read
  // one byte past the kind's limit, so the saver is the one that refuses),
  // emptied by a removal.
  using Set = base::Result<theme::View> (theme::Manager::*)(sponsor::Reader&);
  using Clear = base::Result<theme::View> (theme::Manager::*)();
  struct Upload {
    const char* name;
    int64_t limit;
    Set set;
  };
  for (Upload u : {Upload{"skin-image", sponsor::logoKind.max, &theme::Manager::SetSkinImage},
                   Upload{"league-logo", sponsor::logoKind.max, &theme::Manager::SetLeagueLogo},
                   Upload{"standby-image", theme::standbyKind.max, &theme::Manager::SetStandbyImage},
                   Upload{"replay-logo", sponsor::logoKind.max, &theme::Manager::SetReplayLogo}}) {
    mux.handle(std::string("POST /api/theme/") + u.name, control(withLook([m, u](Request& r, Response& w) {
                 BodyReader body(r, u.limit + 1);
                 respondTheme(w, (m->*u.set)(body));
               })));
  }
  struct Removal {
    const char* name;
    Clear clear;
  };
  for (Removal d : {Removal{"league-logo", &theme::Manager::ClearLeagueLogo},
                    Removal{"standby-image", &theme::Manager::ClearStandbyImage},
                    Removal{"replay-logo", &theme::Manager::ClearReplayLogo},
                    Removal{"skin-image", &theme::Manager::ClearSkinImage},
                    Removal{"logo", &theme::Manager::ClearLogo}}) {
    mux.handle(std::string("DELETE /api/theme/") + d.name,
               control(withLook([m, d](Request&, Response& w) { respondTheme(w, (m->*d.clear)()); })));
  }
}

}  // namespace quarro::server
