// The sponsor routes: the library and its player for the console, the
// overlay page and the dock's buttons, the sponsor stream and the stored
// logos and clips. Every change goes through the sponsor manager; uploads
// stream from the connection to the asset saver without the manager's lock.
#include <optional>
#include <string>
#include <vector>

#include "server/routes_sponsors.h"

#include "base/json.h"
#include "server/body_reader.h"
#include "server/reply.h"
#include "server/stream.h"
#include "sponsor/asset.h"
#include "sponsor/codec.h"
#include "sponsor/manager.h"

namespace quarro::server {

namespace {

constexpr int64_t kSmallBody = 16384;
constexpr int64_t kOrderBody = 65536;
// The connection lets an upload run a little past its kind's limit, so the
// saver (which reads one byte past that limit) is the one that refuses it.
constexpr int64_t kUploadSlack = 4096;

std::string encodeSnapshot(const sponsor::Snapshot& s) { return base::dumpJSON(sponsor::toJSON(s)); }

// The reply of the routes that change the library: an upload over its limit
// is answered with one text whichever limit refused it.
void respondSponsor(Response& w, int status, const base::Result<base::Json>& result) {
  if (result.ok()) return writeJSON(w, status, *result);
  const base::Error& e = result.error();
  int code = failStatus(e);
  writeError(w, code, code == 413 ? "tệp quá lớn" : e.message());
}

base::Result<base::Json> asJSON(const base::Result<sponsor::Snapshot>& s) {
  if (!s.ok()) return s.error();
  return sponsor::toJSON(*s);
}

// An optional bool field: absent and null stay none; a wrong type is false.
bool optionalBool(const base::Json& j, const char* key, std::optional<bool>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool stringList(const base::Json& j, const char* key, std::vector<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const auto& e : *it) {
    if (!e.is_string()) return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}

}  // namespace

void sponsorRoutes(Routes& mux, const Access& access, sponsor::Manager& sponsors) {
  sponsor::Manager* m = &sponsors;
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };

  mux.handle("GET /api/sponsors", [m](Request&, Response& w) { writeJSON(w, 200, sponsor::toJSON(m->Snapshot())); });
  auto events = Channel::Of<sponsor::Snapshot>(
      "", [m] { return m->Subscribe(); }, [m] { return m->Snapshot(); }, encodeSnapshot);
  mux.handle("GET /api/sponsors/events", [events](Request&, Response& w) { streamChannel(w, *events); });
  mux.handle("GET /assets/sponsors/{file}", [m](Request& r, Response& w) {
    serveAsset(w, r, m->AssetsDir(), sponsor::isAssetName,
               [](std::string_view name) { return std::string(sponsor::ContentType(name)); });
  });

  mux.handle("POST /api/sponsors", control([m](Request& r, Response& w) {
               base::Json body;
               std::optional<std::string> name;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               if (!optionalString(body, "name", name)) return writeError(w, 400, "bad json");
               auto created = m->Create(name.value_or(""));
               if (!created.ok()) return respondSponsor(w, 201, created.error());
               base::Json out{{"id", created->id}};
               base::Json snap = sponsor::toJSON(created->snapshot);
               for (auto& [k, v] : snap.items()) out[k] = std::move(v);
               respondSponsor(w, 201, out);
             }));
  mux.handle("PUT /api/sponsors/settings", control([m](Request& r, Response& w) {
               base::Json body;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               auto patch = sponsor::decodeSettingsPatch(body);
               if (!patch.ok()) return writeError(w, 400, "bad json");
               // The keys sent are applied inside the manager's change, so a
               // second save at the same moment keeps the keys this one left.
               respondSponsor(w, 200, asJSON(m->PatchSettings(*patch)));
             }));
  mux.handle("PUT /api/sponsors/order", control([m](Request& r, Response& w) {
               base::Json body;
               std::vector<std::string> ids;
               if (!decodeObject(w, r, kOrderBody, body)) return;
               if (!stringList(body, "ids", ids)) return writeError(w, 400, "bad json");
               respondSponsor(w, 200, asJSON(m->Reorder(ids)));
             }));
  mux.handle("POST /api/sponsors/play", control([m](Request& r, Response& w) {
               base::Json body;
               std::optional<std::string> action;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               if (!optionalString(body, "action", action)) return writeError(w, 400, "bad json");
               respondSponsor(w, 200, asJSON(m->Play(action.value_or(""))));
             }));
  mux.handle("POST /api/sponsors/report", control([m](Request& r, Response& w) {
               base::Json body;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               auto rep = sponsor::decodeReport(body);
               if (!rep.ok()) return writeError(w, 400, "bad json");
               respondSponsor(w, 200, asJSON(m->Report(rep->type, rep->generation, rep->sponsor)));
             }));
  mux.handle("PUT /api/sponsors/{id}", control([m](Request& r, Response& w) {
               base::Json body;
               std::optional<std::string> name;
               std::optional<bool> enabled;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               if (!optionalString(body, "name", name) || !optionalBool(body, "enabled", enabled))
                 return writeError(w, 400, "bad json");
               respondSponsor(w, 200, asJSON(m->Update(r.pathValue("id"), std::move(name), enabled)));
             }));
  mux.handle("DELETE /api/sponsors/{id}", control([m](Request& r, Response& w) {
               respondSponsor(w, 200, asJSON(m->Delete(r.pathValue("id"))));
             }));

  struct AssetRoute {
    std::string_view kind;
    int64_t limit;
  };
  for (AssetRoute a : {AssetRoute{sponsor::logoKind.name, sponsor::logoKind.max},
                       AssetRoute{sponsor::videoKind.name, sponsor::videoKind.max}}) {
    std::string kind(a.kind);
    int64_t limit = a.limit + kUploadSlack;
    mux.handle("PUT /api/sponsors/{id}/" + kind, control([m, kind, limit](Request& r, Response& w) {
                 // The manager looks the id up before it reads a byte, so an
                 // unknown sponsor is refused without taking the upload.
                 BodyReader body(r, limit);
                 respondSponsor(w, 200, asJSON(m->SetAsset(r.pathValue("id"), kind, body)));
               }));
    mux.handle("DELETE /api/sponsors/{id}/" + kind, control([m, kind](Request& r, Response& w) {
                 respondSponsor(w, 200, asJSON(m->RemoveAsset(r.pathValue("id"), kind)));
               }));
  }
}

}  // namespace quarro::server
