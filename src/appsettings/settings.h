#pragma once
// The application settings: how to reach OBS, the default sport, the
// switches, the dock layout and the hotkeys per sport. One Store holds them;
// every change goes through Update, which validates the whole record and
// writes settings.json before the change takes effect.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::appsettings {

using base::ErrInvalid;

inline constexpr std::array<std::string_view, 4> DockLayouts{"auto", "stack-score", "stack-control", "columns"};

// Action id to key text; an empty text means the action is unbound.
using KeyMap = std::map<std::string, std::string>;

struct OBS {
  std::string mode = "auto";  // "auto" (find the local OBS) or "manual"
  std::string host = "127.0.0.1";
  int64_t port = 4455;
  std::string password;  // held in the clear in memory only; protected at rest
  bool operator==(const OBS&) const = default;
};

struct Settings {
  OBS obs;
  std::string defaultSport;
  bool startWithWindows = true;
  bool phoneControl = true;
  bool closeToTray = true;
  std::string dockLayout = "auto";
  bool hotkeysOn = true;
  bool hotkeysGlobal = true;
  std::map<std::string, KeyMap> hotkeysBySport;
  KeyMap hotkeys;  // the older flat form; only ever read, emptied by Open

  // Nothing when valid, else the first failure as an ErrInvalid error.
  base::Status Validate() const;
  // The keys set for one sport, or none.
  std::optional<KeyMap> KeysFor(std::string_view sport) const;
  bool operator==(const Settings&) const = default;
};

// The settings as clients see them: never the password, only whether one is set.
struct View {
  struct OBSView {
    std::string mode;
    std::string host;
    int64_t port = 0;
    bool hasPassword = false;
  } obs;
  std::string defaultSport;
  bool startWithWindows = false;
  bool phoneControl = false;
  bool closeToTray = false;
  std::string dockLayout;
  bool hotkeysOn = false;
  bool hotkeysGlobal = false;
};

Settings Defaults();
View ToView(const Settings& s);
// Zero to three of "Ctrl", "Alt", "Shift" in this order, each followed by
// "+", then A-Z, 0-9, F1-F12 or "Space".
bool ValidKey(std::string_view key);
// Exactly "localhost", or an IP literal that is a loopback address.
bool IsLocalHost(std::string_view host);
bool IsIPLiteral(std::string_view host);

// The outcome of Update: on success the new current value; on failure the
// unchanged current value and the error.
struct UpdateResult {
  Settings settings;
  base::Status status;
};

class Store {
 public:
  // Reads settings.json in the data folder (creating the folder owner-only).
  // A missing file gives the defaults; a file that cannot be used is moved
  // to settings.json.damaged. Only a folder or read failure is an error.
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir);

  Settings Get() const;
  // The one switch the remote-access gate reads on every request, without
  // copying the whole record.
  bool PhoneControl() const;
  // The change must not call back into the Store: the lock is held throughout,
  // so saves are serialised and a reader never sees a value that is not on disk.
  UpdateResult Update(const std::function<void(Settings&)>& change);

  const std::filesystem::path& path() const { return path_; }

 private:
  Store(std::filesystem::path path, Settings current, std::string sealed);

  mutable std::mutex mu_;
  std::filesystem::path path_;
  Settings current_;
  // The sealed form of current_'s password (empty until one is sealed), so an
  // unchanged password is not sealed afresh, churning the file, on every save.
  std::string sealed_;
};

}  // namespace quarro::appsettings
