/*
 * Loads, checks and changes the settings record. Open decodes the file, carries the older hotkeys
 * over, opens the sealed password and validates the result, falling back to the defaults when the
 * file cannot be used. Update changes a copy under the lock, validates it, seals the password if
 * needed, writes the file and only then replaces the current value. The sealed password travels
 * beside the record, because the record itself holds the clear one.
 */
#include "appsettings/settings.h"

#include <arpa/inet.h>

#include <set>

#include "appsettings/codec.h"
#include "appsettings/secret.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace quarro::appsettings {
namespace fs = std::filesystem;
namespace {

base::Error invalid(std::string_view message) { return base::Error::make(ErrInvalid, message); }

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool validHostName(std::string_view h) {
  if (h.empty() || h.size() > 253 || !isAlnum(h.front()) || !isAlnum(h.back())) return false;
  for (char c : h)
    if (!isAlnum(c) && c != '.' && c != '-') return false;
  return true;
}

// Case matters: "a" and "f5" are refused. Two characters cover F1 to F9 and three cover F10 to
// F12, so "F0" and "F13" fail.
bool keyName(std::string_view k) {
  if (k == "Space") return true;
  if (k.size() == 1) return (k[0] >= 'A' && k[0] <= 'Z') || (k[0] >= '0' && k[0] <= '9');
  if (k.size() == 2) return k[0] == 'F' && k[1] >= '1' && k[1] <= '9';
  return k.size() == 3 && k[0] == 'F' && k[1] == '1' && k[2] >= '0' && k[2] <= '2';
}

int modifierRank(std::string_view m) {
  if (m == "Ctrl") return 1;
  if (m == "Alt") return 2;
  if (m == "Shift") return 3;
  return 0;
}

// Message 9 names the phone-control switch as the settings screen shows it.
constexpr std::string_view kRemoteOBSNeedsPhones =
    "OBS ở máy khác cần bật \"Cho phép điện thoại và máy khác trong mạng kết nối\"";

// A file that will not be used must not turn phone control back on: the
// defaults open the program to the network, which the user had switched off.
bool phonesOffInFile(std::string_view text) {
  // Looks at the raw JSON rather than a decoded record, so the switch is found even when another
  // field has the wrong type.
  auto j = base::parseJSON(text);
  if (!j || !j->is_object()) return false;
  auto it = j->find("phoneControl");
  return it != j->end() && it->is_boolean() && !it->get<bool>();
}

// The parser quotes the text it last read, which may be an older file's
// clear password: the log gets the position only.
std::string withoutQuotedText(const std::string& message) {
  // Without the marker, find gives npos and the whole message is kept.
  return message.substr(0, message.find("; last read"));
}

}  // namespace

Settings Defaults() { return Settings{}; }

View ToView(const Settings& s) {
  View v;
  // Filled by position: the order must match the members of OBSView.
  v.obs = {s.obs.mode, s.obs.host, s.obs.port, !s.obs.password.empty()};
  v.defaultSport = s.defaultSport;
  v.startWithWindows = s.startWithWindows;
  v.phoneControl = s.phoneControl;
  v.closeToTray = s.closeToTray;
  v.dockLayout = s.dockLayout;
  v.hotkeysOn = s.hotkeysOn;
  v.hotkeysGlobal = s.hotkeysGlobal;
  return v;
}

// Takes one modifier off the front per round, and ranks must rise strictly, which rules out both a
// wrong order and a repeat. "Ctrl+Shift+F5" gives ranks 1 and 3, then the key "F5"; "Shift+Ctrl+A"
// stops at rank 1 after 3. "Ctrl+" leaves an empty key, which keyName refuses.
bool ValidKey(std::string_view key) {
  int last = 0;
  int mods = 0;
  for (;;) {
    size_t plus = key.find('+');
    if (plus == std::string_view::npos) return keyName(key);
    int rank = modifierRank(key.substr(0, plus));
    if (rank == 0 || rank <= last || ++mods > 3) return false;
    last = rank;
    key.remove_prefix(plus + 1);
  }
}

bool IsIPLiteral(std::string_view host) {
  // inet_pton needs a terminated string, which a string_view does not promise. It takes no
  // brackets, so "[::1]" is not a literal.
  std::string h(host);
  unsigned char buf[16];
  return ::inet_pton(AF_INET, h.c_str(), buf) == 1 || ::inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// Names are not looked up: any name but "localhost" counts as remote, even one that resolves to
// this machine.
bool IsLocalHost(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  unsigned char b[16];
  if (::inet_pton(AF_INET, h.c_str(), b) == 1) return b[0] == 127;
  if (::inet_pton(AF_INET6, h.c_str(), b) != 1) return false;
  static constexpr unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(b, b + 16, loop6)) return true;
  return std::equal(b, b + 12, mapped) && b[12] == 127;
}

// Host and port are checked in manual mode only; in "auto" a leftover address does not block a
// save.
base::Status Settings::Validate() const {
  bool manual = obs.mode == "manual";
  if (obs.mode != "auto" && !manual) return invalid("chế độ kết nối OBS không hợp lệ");
  if (manual && obs.host.empty()) return invalid("nhập địa chỉ máy chạy OBS");
  if (manual && !IsIPLiteral(obs.host) && !validHostName(obs.host))
    return invalid("địa chỉ OBS không hợp lệ (chỉ nhập địa chỉ, không có http:// hay dấu /)");
  if (manual && (obs.port < 1 || obs.port > 65535)) return invalid("cổng OBS phải từ 1 đến 65535");
  if (std::find(DockLayouts.begin(), DockLayouts.end(), dockLayout) == DockLayouts.end())
    return invalid("cách xếp Dock không hợp lệ");
  for (const auto& [sport, keys] : hotkeysBySport)
    for (const auto& [action, key] : keys)
      if (!key.empty() && !ValidKey(key)) return invalid("phím " + base::quote(key) + " không dùng được");
  // Duplicates count within one sport; two sports may share a key. Comparing the text is enough,
  // since ValidKey has already accepted each key and allows one spelling per combination.
  for (const auto& [sport, keys] : hotkeysBySport) {
    std::set<std::string_view> seen;
    for (const auto& [action, key] : keys)
      if (!key.empty() && !seen.insert(key).second) return invalid("phím " + key + " đã gán cho thao tác khác");
  }
  // Counts bytes, so accented letters use up more than one each.
  if (obs.password.size() > 256) return invalid("mật khẩu OBS quá dài");
  if (manual && !IsLocalHost(obs.host) && !phoneControl) return invalid(kRemoteOBSNeedsPhones);
  return {};
}

std::optional<KeyMap> Settings::KeysFor(std::string_view sport) const {
  auto it = hotkeysBySport.find(std::string(sport));
  if (it == hotkeysBySport.end()) return std::nullopt;
  return it->second;
}

Store::Store(fs::path path, Settings current, std::string sealed)
    : path_(std::move(path)), current_(std::move(current)), sealed_(std::move(sealed)) {}

base::Result<std::unique_ptr<Store>> Store::Open(const fs::path& dataDir) {
  if (auto st = base::makeDirs(dataDir); !st) return st.error();
  fs::path path = dataDir / "settings.json";
  // The constructor is private, which puts it out of reach of std::make_unique.
  auto make = [&](Settings s, std::string sealed = {}) {
    return std::unique_ptr<Store>(new Store(path, std::move(s), std::move(sealed)));
  };
  auto text = base::readFile(path);
  if (!text) {
    // Nothing is written here: the file first appears with a successful Update.
    if (text.error().is(base::ErrNotExist)) return make(Defaults());
    // A file that exists but cannot be read is not replaced by defaults, as the next save would
    // then write over it.
    return text.error();
  }
  auto useDefaults = [&](const base::Error& why) {
    Settings s = Defaults();
    if (phonesOffInFile(*text)) s.phoneControl = false;
    auto moved = base::moveAside(path);
    base::log::printf("settings: {} cannot be used ({}); {}, using the defaults{}", path.string(), withoutQuotedText(why.message()),
                      moved ? "moved to settings.json.damaged" : "could not move it aside",
                      s.phoneControl ? "" : " with phone control off");
    return make(std::move(s));
  };
  auto decoded = decodeSettings(*text);
  if (!decoded) return useDefaults(decoded.error());
  Settings s = std::move(decoded->settings);
  if (!s.hotkeys.empty()) {
    // The flat form goes to pickleball, unless that sport already has an entry of its own; even an
    // empty entry wins.
    if (!s.hotkeysBySport.contains("pickleball")) s.hotkeysBySport["pickleball"] = s.hotkeys;
    s.hotkeys.clear();
  }
  std::string sealed = std::move(decoded->sealedPassword);
  if (!sealed.empty()) {
    // A password that no longer opens (the key is gone, or the folder came
    // from another user) is dropped rather than costing the other settings.
    auto clear = secret::unprotect(sealed);
    if (clear) {
      s.obs.password = std::move(*clear);
    } else {
      base::log::printf("settings: the saved OBS password cannot be read ({}); enter it again",
                        clear.error().message());
      // Otherwise the unreadable text would stay paired with an empty password.
      sealed.clear();
    }
  }
  // Runs after the password is opened, so its length limit applies to the clear text.
  if (auto st = s.Validate(); !st) return useDefaults(st.error());
  // A password read in the clear from an older file has no sealed form yet,
  // so the next save seals it.
  if (s.obs.password.empty()) sealed.clear();
  return make(std::move(s), std::move(sealed));
}

Settings Store::Get() const {
  std::lock_guard lock(mu_);
  return current_;
}

bool Store::PhoneControl() const {
  std::lock_guard lock(mu_);
  return current_.phoneControl;
}

UpdateResult Store::Update(const std::function<void(Settings&)>& change) {
  std::lock_guard lock(mu_);
  Settings next = current_;
  change(next);
  if (auto st = next.Validate(); !st) return {current_, st};
  // Stays empty when the password was removed, and the sealed form then leaves the file as well.
  std::string sealed;
  if (!next.obs.password.empty()) {
    if (!sealed_.empty() && current_.obs.password == next.obs.password) {
      sealed = sealed_;
    } else {
      auto p = secret::protect(next.obs.password);
      if (!p) return {current_, p.error()};
      sealed = std::move(*p);
    }
  }
  if (auto st = base::writeFileAtomic(path_, encodeSettings(next, sealed), 0600); !st) return {current_, st};
  // Both members change together and only after the write, so after any earlier failure the old
  // password still matches its sealed form.
  current_ = std::move(next);
  sealed_ = std::move(sealed);
  return {current_, {}};
}

}  // namespace quarro::appsettings
