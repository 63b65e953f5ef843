// The settings routes: reading and saving the application settings with the
// check of the current sport's hotkeys, and the OBS connection test.
#include <fmt/format.h>

#include <set>

#include "server/routes_settings.h"

#include "appsettings/codec.h"
#include "base/context.h"
#include "dock/global_keys.h"
#include "dock/hotkeys.h"
#include "obs/client.h"
#include "obs/config.h"
#include "platform/platform.h"
#include "server/dock_hub.h"
#include "server/reply.h"
#include "server/settings_reply.h"
#include "server/topics.h"
#include "sport/json.h"
#include "sport/rules.h"
#include "store/store.h"

namespace quarro::server {

namespace {

// The body of a settings save: every key optional, null as absent.
struct SettingsChange {
  std::optional<std::string> obsMode, obsHost, obsPassword;
  std::optional<int64_t> obsPort;
  std::optional<std::string> defaultSport, dockLayout;
  std::optional<bool> startWithWindows, phoneControl, closeToTray, hotkeysOn, hotkeysGlobal;
  // An id paired with a string sets that hotkey; an id paired with no value drops the sport's
  // saved key for it. An id the body does not send is not listed here and stays as saved.
  std::vector<std::pair<std::string, std::optional<std::string>>> hotkeys;
  // Clears the current sport's saved keys before the list above is applied; the keys of other
  // sports stay.
  bool hotkeysReset = false;
};

// Reads one optional key. Absent and null both return true and leave out untouched, so the caller
// sees "not sent"; a value of the wrong type returns false. Nothing is converted between types:
// "port": "4455" is refused because a string is not an integer.
template <class T>
bool readOpt(const base::Json& o, const char* key, std::optional<T>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
    out = it->template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
    out = it->template get<bool>();
  } else {
    // The remaining case is int64_t; a value asInt cannot give as an integer counts as a wrong
    // type.
    auto v = base::asInt(*it);
    if (!v) return false;
    out = *v;
  }
  return true;
}

// Checks types only; ranges and meanings are left to the save itself. Keys it does not know are
// ignored. On false the change may already be partly filled, so the caller must drop it.
bool fromJson(const base::Json& j, SettingsChange& c) {
  if (!j.is_object()) return false;
  if (auto it = j.find("obs"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return false;
    if (!readOpt(*it, "mode", c.obsMode) || !readOpt(*it, "host", c.obsHost) || !readOpt(*it, "port", c.obsPort) ||
        !readOpt(*it, "password", c.obsPassword))
      return false;
  }
  if (!readOpt(j, "defaultSport", c.defaultSport) || !readOpt(j, "startWithWindows", c.startWithWindows) ||
      !readOpt(j, "phoneControl", c.phoneControl) || !readOpt(j, "closeToTray", c.closeToTray) ||
      !readOpt(j, "dockLayout", c.dockLayout) || !readOpt(j, "hotkeysOn", c.hotkeysOn) ||
      !readOpt(j, "hotkeysGlobal", c.hotkeysGlobal))
    return false;
  if (auto it = j.find("hotkeys"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return false;
    for (auto& [id, v] : it->items()) {
      // Null means something here, unlike in the other fields: it is kept as an entry without a
      // key, so the save can tell "remove this key" from "not sent".
      if (v.is_null()) {
        c.hotkeys.emplace_back(id, std::nullopt);
      } else if (v.is_string()) {
        c.hotkeys.emplace_back(id, v.get<std::string>());
      } else {
        return false;
      }
    }
  }
  // Read through an optional so that absent and null both end as false while a non-boolean is
  // still refused.
  std::optional<bool> reset;
  if (!readOpt(j, "hotkeysReset", reset)) return false;
  c.hotkeysReset = reset.value_or(false);
  return true;
}

// The body of the OBS connection test.
struct OBSForm {
  std::optional<std::string> mode, host, password;
  std::optional<int64_t> port;
};

// Stops at the first field of the wrong type. Fields not sent stay empty, and the test fills them
// from the saved settings.
bool fromJson(const base::Json& j, OBSForm& f) {
  return j.is_object() && readOpt(j, "mode", f.mode) && readOpt(j, "host", f.host) && readOpt(j, "port", f.port) &&
         readOpt(j, "password", f.password);
}

// Where the built-in connection test dials: obs-websocket's own settings on
// this machine in automatic mode (none), else the given block.
std::optional<obs::Config> builtInTarget(const appsettings::OBS& o, bool discover) {
  // No config tells the connection test to find OBS's settings by itself; host, port and password
  // of the block are then not used.
  if (discover) return std::nullopt;
  obs::Config cfg;
  cfg.Host = o.host;
  cfg.Port = int(o.port);
  cfg.Password = o.password;
  return cfg;
}

// A save the settings store could not write (the disk) is one sentence to
// the operator; its refusals of a value are 422 with their own text.
constexpr Refusal kSaveRefusals[] = {{kAnyKind, 500, "Không lưu được cài đặt."}};

// An ad-hoc map: keys in sorted order, as every such reply.
base::Json testReply(bool ok, std::string message) { return base::Json{{"message", std::move(message)}, {"ok", ok}}; }

}  // namespace

// Drops the kind from the front of a refusal so that only its sentence is shown: "invalid: bad
// port" becomes "bad port". Text without the prefix, or made of the prefix alone, comes back
// unchanged.
std::string trimInvalid(const base::Error& e) {
  const std::string& t = e.message();
  constexpr std::string_view kPrefix = "invalid: ";
  if (t.size() > kPrefix.size() && t.compare(0, kPrefix.size(), kPrefix) == 0) return t.substr(kPrefix.size());
  return t;
}

// Decides whether a save is handed to Apply. A new setting must be added to this list, or a save
// that changes nothing else would be stored without being applied.
bool settingsEqual(const appsettings::Settings& a, const appsettings::Settings& b) {
  return a.obs == b.obs && a.defaultSport == b.defaultSport && a.startWithWindows == b.startWithWindows &&
         a.phoneControl == b.phoneControl && a.closeToTray == b.closeToTray && a.dockLayout == b.dockLayout &&
         a.hotkeysOn == b.hotkeysOn && a.hotkeysGlobal == b.hotkeysGlobal && a.hotkeysBySport == b.hotkeysBySport;
}

// Sends the default next to the key in force, so a page can show which keys were changed without
// knowing the defaults itself.
base::Json hotkeyRowsJSON(const std::vector<dock::HotkeyRow>& rows) {
  base::Json list = base::Json::array();
  for (auto& r : rows)
    list.push_back(base::Json{{"id", r.def.id},
                              {"label", r.def.label},
                              {"group", r.def.group},
                              {"default", r.def.defaultKey},
                              {"key", r.key}});
  return list;
}

base::Json dockStatusJSON(DockInstaller* dock) {
  // Without an installer the reply still has state, message and obsOpen, so a reader finds these
  // three in either case.
  if (!dock) return base::Json{{"state", "unavailable"}, {"message", "Dock không khả dụng."}, {"obsOpen", false}};
  auto s = dock->GetStatus();
  base::Json j{{"state", s.state}, {"message", s.message}};
  // The two versions and the path are left out when empty instead of being sent as empty strings;
  // readers must expect them to be missing.
  if (!s.installed.empty()) j["installed"] = s.installed;
  if (!s.bundled.empty()) j["bundled"] = s.bundled;
  if (!s.path.empty()) j["path"] = s.path;
  j["obsOpen"] = s.obsOpen;
  return j;
}

// Builds the one reply shared by reading and saving, so a page can replace all it shows with the
// answer to its save. A missing dock or OBS link becomes an "unavailable" block, not an error.
base::Json settingsReplyJSON(const SettingsReplyParts& p) {
  // Looked up by the id inside the sport's info, while hotkeysSport below reports the id the match
  // holds. The two differ when the sport is unknown, as the info is then a default one.
  auto saved = p.settings.KeysFor(p.sport.id);
  base::Json failed = base::Json::array();
  for (auto& k : p.globalFailed) failed.push_back(k);
  base::Json reserved = base::Json::array();
  // Worked out from the same failed list, so both arrays describe the same moment.
  for (auto& k : dock::KeptByDesktop(p.globalFailed)) reserved.push_back(k);
  return base::Json{
      {"settings", appsettings::viewJSON(appsettings::ToView(p.settings))},
      {"dock", dockStatusJSON(p.dock)},
      {"obs", toJson(p.obs ? p.obs->Snapshot() : unavailableOBS())},
      {"app", base::Json{{"version", p.version},
                         {"dataDir", p.dataDir},
                         {"port", p.port},
                         {"platform", platform::name()},
                         {"loopbackOnly", p.loopbackOnly}}},
      {"sports", sport::infoList()},
      {"hotkeys", hotkeyRowsJSON(dock::HotkeyRows(saved ? &*saved : nullptr, p.sport))},
      {"hotkeysSport", p.sportId},
      {"globalFailed", failed},
      {"globalReserved", reserved},
  };
}

// Registers the three handlers. They run long after this call returns, so the application parts,
// store, hub, OBS link and global keys must outlive the routes; deps itself need not, since it is
// copied or only its targets are kept.
void settingsRoutes(Routes& mux, const Access& access, const SettingsRoutesDeps& deps) {
  const AppDeps* app = &deps.app;
  // The current sport is read once per request: the check and the save both
  // use the keys of the same sport.
  auto parts = [deps](const appsettings::Settings& s, const std::string& sportId) {
    // An unknown sport gives an empty info instead of a failure, so the settings can still be read
    // and saved.
    auto* rules = sport::Get(sportId);
    return SettingsReplyParts{s,
                              rules ? rules->Info() : sport::Info{},
                              sportId,
                              deps.app.Dock,
                              deps.obs,
                              deps.app.Version,
                              deps.app.DataDir,
                              deps.port,
                              deps.globalKeys ? deps.globalKeys->Failed() : std::vector<std::string>{},
                              deps.app.LoopbackOnly};
  };
  // Reads the live match at each call, so the sport can change between two calls. A handler should
  // call it once and pass the id on.
  auto sportNow = [store = deps.store] { return store->Snapshot().state.config.sport; };
  // Serialises a save's check of the keys with its write.
  auto saving = std::make_shared<std::mutex>();
  DockHub* hub = &deps.hub;

  mux.handle("GET /api/settings", access.requireControl([=](Request&, Response& w) {
               if (!app->Settings) return notFound(w);
               writeJSON(w, 200, settingsReplyJSON(parts(app->Settings->Get(), sportNow())));
             }));

  mux.handle("PUT /api/settings", access.requireControl([=](Request& r, Response& w) {
               if (!app->Settings) return notFound(w);
               SettingsChange c;
               if (!decode(w, r, 16384, c)) return;
               // An empty id passes this check; only a non-empty id that names no known sport is
               // refused here.
               if (c.defaultSport && !c.defaultSport->empty() && !sport::Get(*c.defaultSport))
                 return fail(w, invalidRequest("Môn thể thao không hợp lệ."));
               // One save at a time from the check to the write, so two saves
               // cannot each pass the check and together store a clash.
               std::lock_guard lk(*saving);
               // Read under the lock and kept to the end: the key check, the write and the reply
               // all use this id, even if the match changes its sport meanwhile.
               std::string sportId = sportNow();
               auto* rules = sport::Get(sportId);
               sport::Info info = rules ? rules->Info() : sport::Info{};
               appsettings::Settings before = app->Settings->Get();
               // Gets the saved keys, the changes and the reset flag together, so it can judge the
               // set of keys the save would leave. An empty text means no problem; otherwise
               // nothing is written.
               if (auto problem = dock::CheckKeys(before.KeysFor(sportId), c.hotkeys, c.hotkeysReset, info);
                   !problem.empty())
                 return fail(w, invalidRequest(problem));
               // Only fields that were sent are assigned, so a page may save one setting, or leave
               // out the password, without losing the rest.
               auto res = app->Settings->Update([&](appsettings::Settings& s) {
                 if (c.obsMode) s.obs.mode = *c.obsMode;
                 if (c.obsHost) s.obs.host = *c.obsHost;
                 if (c.obsPort) s.obs.port = *c.obsPort;
                 if (c.obsPassword) s.obs.password = *c.obsPassword;
                 if (c.defaultSport) s.defaultSport = *c.defaultSport;
                 if (c.startWithWindows) s.startWithWindows = *c.startWithWindows;
                 if (c.phoneControl) s.phoneControl = *c.phoneControl;
                 if (c.closeToTray) s.closeToTray = *c.closeToTray;
                 if (c.dockLayout) s.dockLayout = *c.dockLayout;
                 if (c.hotkeysOn) s.hotkeysOn = *c.hotkeysOn;
                 if (c.hotkeysGlobal) s.hotkeysGlobal = *c.hotkeysGlobal;
                 // Must come before the loop: a body with both a reset and keys then ends with
                 // just the keys it sent. The other way round, the reset would wipe them.
                 if (c.hotkeysReset) s.hotkeysBySport.erase(sportId);
                 for (auto& [id, key] : c.hotkeys) {
                   if (key) {
                     s.hotkeysBySport[sportId][id] = *key;
                   } else if (auto it = s.hotkeysBySport.find(sportId); it != s.hotkeysBySport.end()) {
                     it->second.erase(id);
                   }
                 }
               });
               if (!res.status.ok()) {
                 const base::Error& e = res.status.error();
                 // The settings page shows a refused value's text without its kind.
                 if (failStatus(e) == 422) return fail(w, invalidRequest(trimInvalid(e)));
                 return fail(w, e, kSaveRefusals);
               }
               const auto& after = res.settings;
               // Wakes the docks only for settings they show; a new OBS host, for example, does
               // not bump the hub.
               if (after.dockLayout != before.dockLayout || after.hotkeysOn != before.hotkeysOn ||
                   after.hotkeysGlobal != before.hotkeysGlobal || after.hotkeysBySport != before.hotkeysBySport)
                 hub->bump();
               // Runs with the save lock still held, so changes are applied in the order they were
               // stored. Apply must not wait for another save through this route, which would
               // block on the same lock.
               if (app->Apply && !settingsEqual(after, before)) app->Apply(before, after);
               writeJSON(w, 200, settingsReplyJSON(parts(after, sportId)));
             }));

  mux.handle("POST /api/settings/obs/test", access.requireControl([app](Request& r, Response& w) {
               if (!app->Settings) return notFound(w);
               OBSForm f;
               if (!decode(w, r, 4096, f)) return;
               // The form is laid over a local copy, so a test can mix unsaved fields with saved
               // ones, such as a new host with the stored password, and nothing is stored.
               appsettings::Settings s = app->Settings->Get();
               s.phoneControl = true;
               if (f.mode) s.obs.mode = *f.mode;
               if (f.host) s.obs.host = *f.host;
               if (f.port) s.obs.port = *f.port;
               if (f.password) s.obs.password = *f.password;
               // A refused value answers 200 with ok false, unlike a save's 422, so the page
               // handles it like any other failed test.
               if (auto st = s.Validate(); !st.ok()) return writeJSON(w, 200, testReply(false, trimInvalid(st.error())));
               bool discover = s.obs.mode == "auto";
               // A Test hook supplied by the application replaces the built-in connection; both
               // get the same discover flag, directly or as a missing config.
               auto got = app->Test ? app->Test(r.context(), s.obs, discover) : obs::TestConnection(r.context(), builtInTarget(s.obs, discover));
               if (got.ok()) {
                 auto j = testReply(true, "Kết nối OBS thành công.");
                 j["version"] = *got;
                 return writeJSON(w, 200, j);
               }
               const auto& e = got.error();
               // Checked only in automatic mode, where a missing OBS configuration explains the
               // failure. With a given host the error falls through to the general text below.
               if (discover && e.is(obs::ErrNoConfig))
                 return writeJSON(w, 200,
                                  testReply(false, "Chưa tìm thấy cấu hình OBS trên máy này. Hãy cài và mở OBS một lần."));
               if (e.is(obs::ErrPasswordRejected) || e.is(obs::ErrPasswordNeeded))
                 return writeJSON(w, 200, testReply(false, "OBS từ chối mật khẩu."));
               writeJSON(w, 200,
                         testReply(false, "Không kết nối được. Hãy kiểm tra OBS đang mở và đã bật điều khiển từ xa."));
             }));
}

}  // namespace quarro::server
