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

// An upload over its limit is answered with one text whichever limit
// refused it, the connection's or the asset saver's.
constexpr Refusal kSponsorRefusals[] = {{ErrBodyTooLarge, 413, "tệp quá lớn"}, {base::ErrTooLarge, 413, "tệp quá lớn"}};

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
               if (!optionalString(body, "name", name)) return fail(w, badJSON());
               auto created = m->Create(name.value_or(""));
               if (!created.ok()) return fail(w, created.error(), kSponsorRefusals);
               base::Json out{{"id", created->id}};
               base::Json snap = sponsor::toJSON(created->snapshot);
               for (auto& [k, v] : snap.items()) out[k] = std::move(v);
               writeJSON(w, 201, out);
             }));
  mux.handle("PUT /api/sponsors/settings", control([m](Request& r, Response& w) {
               base::Json body;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               auto patch = sponsor::decodeSettingsPatch(body);
               if (!patch.ok()) return fail(w, badJSON());
               // The keys sent are applied inside the manager's change, so a
               // second save at the same moment keeps the keys this one left.
               respond(w, 200, m->PatchSettings(*patch), kSponsorRefusals);
             }));
  mux.handle("PUT /api/sponsors/order", control([m](Request& r, Response& w) {
               base::Json body;
               std::vector<std::string> ids;
               if (!decodeObject(w, r, kOrderBody, body)) return;
               if (!stringList(body, "ids", ids)) return fail(w, badJSON());
               respond(w, 200, m->Reorder(ids), kSponsorRefusals);
             }));
  mux.handle("POST /api/sponsors/play", control([m](Request& r, Response& w) {
               base::Json body;
               std::optional<std::string> action;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               if (!optionalString(body, "action", action)) return fail(w, badJSON());
               respond(w, 200, m->Play(action.value_or("")), kSponsorRefusals);
             }));
  mux.handle("POST /api/sponsors/report", control([m](Request& r, Response& w) {
               base::Json body;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               auto rep = sponsor::decodeReport(body);
               if (!rep.ok()) return fail(w, badJSON());
               respond(w, 200, m->Report(rep->type, rep->generation, rep->sponsor), kSponsorRefusals);
             }));
  mux.handle("PUT /api/sponsors/{id}", control([m](Request& r, Response& w) {
               base::Json body;
               std::optional<std::string> name;
               std::optional<bool> enabled;
               if (!decodeObject(w, r, kSmallBody, body)) return;
               if (!optionalString(body, "name", name) || !optionalBool(body, "enabled", enabled))
                 return fail(w, badJSON());
               respond(w, 200, m->Update(r.pathValue("id"), std::move(name), enabled), kSponsorRefusals);
             }));
  mux.handle("DELETE /api/sponsors/{id}", control([m](Request& r, Response& w) {
               respond(w, 200, m->Delete(r.pathValue("id")), kSponsorRefusals);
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
                 respond(w, 200, m->SetAsset(r.pathValue("id"), kind, body), kSponsorRefusals);
               }));
    mux.handle("DELETE /api/sponsors/{id}/" + kind, control([m, kind](Request& r, Response& w) {
                 respond(w, 200, m->RemoveAsset(r.pathValue("id"), kind), kSponsorRefusals);
               }));
  }
}

}  // namespace quarro::server
