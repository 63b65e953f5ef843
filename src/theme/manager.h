#pragma once
// The look manager: the one owner of every sport's look, the shared part
// (floating logo, its placement, the scrolling text), the look in force for
// the match's sport, the look's pictures in "theme-assets" and the file
// "theme.json". Every change is written to the file before memory takes it;
// a refused or failed change leaves memory, file and subscribers as they
// were. Subscribers get each new View without the manager ever waiting.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/error.h"
#include "base/queue.h"
#include "sponsor/asset.h"
#include "theme/settings.h"

namespace quarro::theme {

inline constexpr size_t kSubscriberQueue = 4;
// An uploaded picture that nothing refers to yet survives this long, so the
// console's next save can still put it into a ticker row.
inline constexpr int64_t kUnusedPictureAgeMs = 600 * 1000;
inline constexpr int kLogoThumb = 640;
inline constexpr int kRowThumb = 256;
// The standby picture may be a full-screen photo: more room than a logo.
inline constexpr sponsor::assetKind standbyKind{sponsor::logoKind.name, 12582912, sponsor::sniffImage};

// The on-air switches of the flags route; an absent one stays as it is.
// avatars, scorers, scorerStrip and shootout are stored inverted (hide...).
struct FlagChange {
  std::optional<bool> teamBar;
  std::optional<bool> summaryAuto;
  std::optional<bool> avatars;
  std::optional<bool> scorers;
  std::optional<bool> scorerStrip;
  std::optional<bool> shootout;
};

class Manager {
 public:
  // Opens the look in dataDir: makes "theme-assets" owner-only (the only
  // failure; start-up stops), removes uploads an earlier stop cut off, and
  // reads "theme.json", dropping what does not pass (with a log line). The
  // file itself is left as it is until the next save.
  static base::Result<std::unique_ptr<Manager>> Open(const std::filesystem::path& dataDir,
                                                     base::ClockFn clock = base::wallClock());
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The View of the look in force.
  View Get();
  // A queue of every new View (4 slots; a full queue drops its oldest).
  // Nothing is sent at once: read Get after subscribing.
  base::Subscription<View> Subscribe();

  std::string Sport();
  const std::filesystem::path& AssetsDir() const { return assets_; }

  // Puts another sport's look in force (no file is written); false when the
  // sport is empty or already in force. Called inside the match store's lock.
  bool UseSport(std::string_view sport);

  // Saves a whole look for the current sport. Its five picture keys are
  // ignored: pictures change only through their own operations.
  base::Result<View> Set(Settings s);
  // Changes the sent switches of the look in force and saves it as Set does,
  // in one step under the lock.
  base::Result<View> ChangeFlags(const FlagChange& change);
  // The current sport's own look back to the defaults; the shared part stays.
  base::Result<View> ResetSport();
  // Stores a picture for a ticker row without putting it into the look.
  base::Result<std::string> AddAsset(sponsor::Reader& r);

  base::Result<View> SetLogo(sponsor::Reader& r);
  base::Result<View> SetSkinImage(sponsor::Reader& r);
  base::Result<View> SetLeagueLogo(sponsor::Reader& r);
  base::Result<View> SetStandbyImage(sponsor::Reader& r);
  base::Result<View> SetReplayLogo(sponsor::Reader& r);
  base::Result<View> ClearLogo();
  base::Result<View> ClearSkinImage();
  base::Result<View> ClearLeagueLogo();
  base::Result<View> ClearStandbyImage();
  base::Result<View> ClearReplayLogo();

 private:
  using PictureKey = std::string Settings::*;

  Manager(std::filesystem::path dataDir, base::ClockFn clock);

  void loadLocked(std::string_view text);
  void cleanLocked();
  // Empties a picture name without the stored form (silently) or whose file
  // is missing (with a log line).
  void checkPictureLocked(std::string& name) const;
  Settings mergeLocked(std::string_view sport) const;
  base::Status commitLocked(const Settings& full);
  void sweepLocked();
  std::set<std::string> usedLocked() const;
  View viewLocked();
  std::string thumbLocked(const std::string& name, int size);
  void broadcastLocked();
  base::Result<View> setAsset(PictureKey key, sponsor::Reader& r, const sponsor::assetKind& kind);
  base::Result<View> swapAsset(PictureKey key, const std::string& name);
  base::Result<View> saveWhole(Settings s);
  void removePicture(const std::string& name) const;

  std::mutex mu_;
  const std::filesystem::path path_;
  const std::filesystem::path assets_;
  base::ClockFn clock_;
  std::string sport_ = "pickleball";
  std::map<std::string, Settings> per_;
  SharedPart shared_;
  Settings cur_;
  int64_t version_ = 0;
  std::map<std::pair<std::string, int>, std::string> thumbs_;
  base::Publisher<View> subs_{kSubscriberQueue};
};

}  // namespace quarro::theme
