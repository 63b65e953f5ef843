/*
 * Keeps one look per sport and one shared part, and hands out their merge for the current sport as
 * numbered Views. A save builds a full look, splits it, writes the whole file, and only then
 * replaces the maps in memory, raises the version and publishes. Uploads are stored before the
 * lock is taken and then swapped in through the same commit. The methods ending in Locked, and
 * saveWhole, need mu_ held by their caller and must not take it again, as it is not recursive.
 * Between calls cur_ equals the merge of the sport's entry and shared_.
 */
#include "theme/manager.h"

#include <sys/stat.h>

#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "theme/json.h"
#include "theme/thumbnail.h"

namespace quarro::theme {
namespace fs = std::filesystem;
using base::Json;
using base::Result;
using base::Status;

namespace {

// A file with a lower format number, or without a usable one, is read as the older layout; 2 and
// anything higher is read as shared part plus sports.
constexpr int64_t kFileFormat = 2;
constexpr std::string_view kFirstSport = "pickleball";

// Each sport's entry holds its own look only; its shared keys are written
// as zero values (items null) and ignored when read.
std::string encodeFile(const SharedPart& shared, const std::map<std::string, Settings>& per) {
  Json sports = Json::object();
  for (const auto& [id, own] : per) {
    Json e = toJson(own);
    e["logo"] = "";
    e["mark"] = toJson(Mark{});
    Json ticker = toJson(Ticker{});
    // A default Ticker encodes its rows as [], so the null has to be put in by hand.
    ticker["items"] = nullptr;
    e["ticker"] = std::move(ticker);
    sports[id] = std::move(e);
  }
  Json j{{"format", kFileFormat}, {"shared", toJson(shared)}, {"sports", std::move(sports)}};
  return base::escapeHTMLInJSON(base::dumpJSONIndent(j, 2));
}

std::string pictureLine(std::string_view name) {
  return "theme: the picture " + std::string(name) + " is missing, dropped from the settings";
}

// Same unit as clock_, so sweepLocked can subtract the two. The rest below a millisecond is cut: 5
// s and 7900000 ns give 5007.
int64_t modifiedMs(const struct stat& st) { return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000; }

}  // namespace

Manager::Manager(fs::path dataDir, base::ClockFn clock)
    : path_(dataDir / "theme.json"), assets_(dataDir / "theme-assets"), clock_(std::move(clock)) {
  // The sport half is dropped on purpose: a sport without an entry in per_ gets Defaults() from
  // mergeLocked.
  auto [shared, own] = splitShared(Defaults());
  shared_ = std::move(shared);
  cur_ = Defaults();
}

Result<std::unique_ptr<Manager>> Manager::Open(const fs::path& dataDir, base::ClockFn clock) {
  // Plain new, because make_unique cannot reach the private constructor. An empty clock function
  // falls back to the wall clock.
  std::unique_ptr<Manager> m(new Manager(dataDir, clock ? std::move(clock) : base::wallClock()));
  if (auto st = base::makeDirs(m->assets_); !st) return st.error();
  sponsor::removeCutUploads(m->assets_);
  // The guard refers to the mutex inside the heap object, not to m, so moving m into the result
  // leaves it valid until it unlocks.
  std::lock_guard lk(m->mu_);
  // A file that cannot be read, missing among other reasons, leaves every
  // sport at its defaults.
  if (auto text = base::readFile(m->path_); text) {
    m->loadLocked(*text);
    m->cleanLocked();
  }
  // Has to follow loading and cleaning, since cur_ is a copy and would not pick up later changes
  // to per_ or shared_.
  m->cur_ = m->mergeLocked(m->sport_);
  return m;
}

// Fills shared_ and per_ with what has the right JSON types; cleanLocked must follow to check the
// values. Text that is not a JSON object changes nothing.
void Manager::loadLocked(std::string_view text) {
  auto parsed = base::parseJSON(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& j = *parsed;
  // The contains test is needed: on a const object, nlohmann's operator[] must not be asked for a
  // missing key.
  auto format = j.contains("format") ? base::asInt(j["format"]) : std::nullopt;
  if (!format || *format < kFileFormat) {
    // The older layout: one look whose shared keys are the shared part and
    // whose other keys are pickleball's.
    Settings legacy;
    if (!fromJson(j, legacy)) return;
    auto [shared, own] = splitShared(std::move(legacy));
    shared_ = std::move(shared);
    per_[std::string(kFirstSport)] = std::move(own);
    return;
  }
  // Each part is read on its own, so one hand-edited entry of the wrong
  // type costs that entry, not every sport's look.
  if (auto it = j.find("shared"); it != j.end() && !it->is_null()) {
    SharedPart shared;
    if (auto st = fromJson(*it, shared); st) {
      shared_ = std::move(shared);
    } else {
      base::log::printf("theme: ignoring the saved logo and text settings: {}", st.error().message());
    }
  }
  auto sports = j.find("sports");
  if (sports == j.end() || !sports->is_object()) return;
  for (const auto& [id, entry] : sports->items()) {
    Settings own;
    if (auto st = fromJson(entry, own); !st) {
      base::log::printf("theme: ignoring the saved look of {}: {}", id, st.error().message());
      continue;
    }
    // Normalize cannot repair this one, because 0 is a valid delay and looks the same as a missing
    // key. An entry without the key therefore gets the default of 3 here.
    if (!entry.contains("scorerDelay")) own.scorerDelay = Defaults().scorerDelay;
    // Whatever the entry holds under the shared keys is discarded, so the shared part can come
    // only from "shared".
    per_[id] = splitShared(std::move(own)).second;
  }
}

void Manager::checkPictureLocked(std::string& name) const {
  if (name.empty()) return;
  // The form is tested before the path is built, so only a bare file name is joined to assets_.
  if (!isPictureName(name)) {
    name.clear();
    return;
  }
  std::error_code ec;
  if (!fs::is_regular_file(assets_ / name, ec)) {
    base::log::line(pictureLine(name));
    name.clear();
  }
}

// The shared part is checked first, inside the default look, so a refusal there can only be due to
// the mark or the ticker. Each sport is then checked together with the cleaned shared part, so a
// refusal there is due to that sport's own keys and costs only its entry.
void Manager::cleanLocked() {
  checkPictureLocked(shared_.logo);
  Settings defaults = Defaults();
  if (auto norm = Normalize(withShared(defaults, shared_)); norm) {
    shared_.mark = norm->mark;
    shared_.ticker = norm->ticker;
  } else {
    base::log::printf("theme: ignoring the saved logo and text settings: {}", norm.error().message());
    shared_.mark = defaults.mark;
    shared_.ticker = defaults.ticker;
  }
  // A row whose picture is gone loses the logo but keeps its text.
  for (TickerItem& row : shared_.ticker.items) checkPictureLocked(row.logo);

  for (auto it = per_.begin(); it != per_.end();) {
    auto norm = Normalize(withShared(it->second, shared_));
    if (!norm) {
      base::log::printf("theme: ignoring the saved look of {}: {}", it->first, norm.error().message());
      // erase returns the next entry, which is why the loop header has no increment.
      it = per_.erase(it);
      continue;
    }
    Settings own = splitShared(std::move(*norm)).second;
    for (PictureKey key : {&Settings::skinImage, &Settings::leagueLogo, &Settings::standbyImage, &Settings::replayLogo}) {
      checkPictureLocked(own.*key);
    }
    it->second = std::move(own);
    ++it;
  }
}

Settings Manager::mergeLocked(std::string_view sport) const {
  auto it = per_.find(std::string(sport));
  return withShared(it == per_.end() ? Defaults() : it->second, shared_);
}

// Expects a full look that is already normalised; nothing is checked here. The file is built from
// copies, so a failed write returns with per_, shared_, cur_ and the version untouched.
Status Manager::commitLocked(const Settings& full) {
  auto [shared, own] = splitShared(full);
  auto per = per_;
  per[sport_] = std::move(own);
  if (auto st = base::writeFileAtomic(path_, encodeFile(shared, per), 0600); !st) return st;
  per_ = std::move(per);
  shared_ = std::move(shared);
  cur_ = full;
  version_++;
  // Comes last, as the published View is built from cur_ and version_.
  broadcastLocked();
  return {};
}

// Covers every sport, not just the current one, so a picture another sport still shows is not
// deleted. The logo is taken from shared_ because entries in per_ have theirs blanked.
std::set<std::string> Manager::usedLocked() const {
  std::set<std::string> used;
  auto add = [&](const std::string& name) {
    if (!name.empty()) used.insert(name);
  };
  add(shared_.logo);
  for (const auto& row : shared_.ticker.items) add(row.logo);
  for (const auto& [id, own] : per_) {
    add(own.skinImage);
    add(own.replayLogo);
    add(own.standbyImage);
    add(own.leagueLogo);
  }
  return used;
}

void Manager::removePicture(const std::string& name) const {
  if (!isPictureName(name)) return;
  std::error_code ec;
  fs::remove(assets_ / name, ec);
}

void Manager::sweepLocked() {
  const auto used = usedLocked();
  const int64_t now = clock_();
  std::error_code ec;
  // A directory error ends the sweep quietly; what is left over waits for the next save.
  for (fs::directory_iterator it(assets_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!isPictureName(name) || used.count(name)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // The limit is 600000 ms: a picture exactly that old stays, one a millisecond older goes.
    if (now - modifiedMs(st) > kUnusedPictureAgeMs) removePicture(name);
  }
}

// The size is part of the key because one picture can serve as logo (640) and in a row (256).
// Entries are not refreshed, so this relies on a file keeping its content for as long as it has
// its name.
std::string Manager::thumbLocked(const std::string& name, int size) {
  if (name.empty() || !isPictureName(name)) return {};
  auto key = std::make_pair(name, size);
  if (auto it = thumbs_.find(key); it != thumbs_.end()) return it->second;
  std::string url = dataURL(assets_ / name, size);
  thumbs_.emplace(std::move(key), url);
  return url;
}

View Manager::viewLocked() {
  View v;
  v.settings = cur_;
  v.version = version_;
  v.logoData = thumbLocked(cur_.logo, kLogoThumb);
  // Thumbnails go into the View's copy only, so cur_ and the file never carry them.
  for (TickerItem& row : v.settings.ticker.items) row.data = thumbLocked(row.logo, kRowThumb);
  return v;
}

void Manager::broadcastLocked() {
  // Without subscribers the copy and the thumbnails are not made at all.
  if (subs_.count() == 0) return;
  subs_.publish(viewLocked());
}

View Manager::Get() {
  std::lock_guard lk(mu_);
  return viewLocked();
}

base::Subscription<View> Manager::Subscribe() { return subs_.subscribe(); }

std::string Manager::Sport() {
  std::lock_guard lk(mu_);
  return sport_;
}

// The sport in force is not part of the file, so after Open it is "pickleball" until this is
// called. The version rises all the same, because the View changes.
bool Manager::UseSport(std::string_view sport) {
  std::lock_guard lk(mu_);
  if (sport.empty() || sport == sport_) return false;
  sport_ = std::string(sport);
  cur_ = mergeLocked(sport_);
  version_++;
  broadcastLocked();
  return true;
}

Result<View> Manager::saveWhole(Settings s) {
  // Locked by the caller's step: keeps the pictures in force whatever was sent.
  for (PictureKey key :
       {&Settings::logo, &Settings::skinImage, &Settings::replayLogo, &Settings::standbyImage, &Settings::leagueLogo}) {
    s.*key = cur_.*key;
  }
  if (auto st = commitLocked(s); !st) return st.error();
  // Runs only after a successful commit, when usedLocked already reflects the new rows; after a
  // failed one the old look still needs its pictures.
  sweepLocked();
  return viewLocked();
}

Result<View> Manager::Set(Settings s) {
  // Needs no state of the manager, so it runs before the lock. ChangeFlags has to normalise under
  // the lock, because it starts from cur_ and would otherwise overwrite a save made in between.
  auto norm = Normalize(std::move(s));
  if (!norm) return norm.error();
  std::lock_guard lk(mu_);
  return saveWhole(std::move(*norm));
}

Result<View> Manager::ChangeFlags(const FlagChange& c) {
  std::lock_guard lk(mu_);
  Settings s = cur_;
  if (c.teamBar) s.teamBar = *c.teamBar;
  if (c.summaryAuto) s.summaryAuto = *c.summaryAuto;
  // Inverted: avatars = true stores hideAvatars = false.
  if (c.avatars) s.hideAvatars = !*c.avatars;
  if (c.scorers) s.hideScorers = !*c.scorers;
  if (c.scorerStrip) s.scorerOff = !*c.scorerStrip;
  if (c.shootout) s.hideShootout = !*c.shootout;
  auto norm = Normalize(std::move(s));
  if (!norm) return norm.error();
  return saveWhole(std::move(*norm));
}

Result<View> Manager::ResetSport() {
  std::lock_guard lk(mu_);
  if (auto st = commitLocked(withShared(Defaults(), shared_)); !st) return st.error();
  sweepLocked();
  return viewLocked();
}

Result<std::string> Manager::AddAsset(sponsor::Reader& r) { return sponsor::SaveImage(assets_, r); }

Result<View> Manager::setAsset(PictureKey key, sponsor::Reader& r, const sponsor::assetKind& kind) {
  // Stored before the lock: an upload from a slow connection never holds up
  // the look.
  auto name = sponsor::saveAsset(assets_, r, kind);
  if (!name) return name.error();
  auto view = swapAsset(key, *name);
  // The look did not take the new file, so nothing refers to it and it is removed at once.
  if (!view) removePicture(*name);
  return view;
}

// An empty name clears the picture. Normalize is not needed, as only a picture name changes in a
// look that has already passed.
Result<View> Manager::swapAsset(PictureKey key, const std::string& name) {
  std::lock_guard lk(mu_);
  Settings s = cur_;
  std::string old = std::exchange(s.*key, name);
  if (auto st = commitLocked(s); !st) return st.error();
  // Asked after the commit, so the answer includes the swap. The old picture stays if a ticker row
  // or another sport uses it; otherwise it goes without the sweep's waiting time.
  if (!old.empty() && old != name && !usedLocked().count(old)) removePicture(old);
  return viewLocked();
}

Result<View> Manager::SetLogo(sponsor::Reader& r) { return setAsset(&Settings::logo, r, sponsor::logoKind); }
Result<View> Manager::SetSkinImage(sponsor::Reader& r) { return setAsset(&Settings::skinImage, r, sponsor::logoKind); }
Result<View> Manager::SetLeagueLogo(sponsor::Reader& r) { return setAsset(&Settings::leagueLogo, r, sponsor::logoKind); }
Result<View> Manager::SetStandbyImage(sponsor::Reader& r) { return setAsset(&Settings::standbyImage, r, standbyKind); }
Result<View> Manager::SetReplayLogo(sponsor::Reader& r) { return setAsset(&Settings::replayLogo, r, sponsor::logoKind); }
Result<View> Manager::ClearLogo() { return swapAsset(&Settings::logo, {}); }
Result<View> Manager::ClearSkinImage() { return swapAsset(&Settings::skinImage, {}); }
Result<View> Manager::ClearLeagueLogo() { return swapAsset(&Settings::leagueLogo, {}); }
Result<View> Manager::ClearStandbyImage() { return swapAsset(&Settings::standbyImage, {}); }
Result<View> Manager::ClearReplayLogo() { return swapAsset(&Settings::replayLogo, {}); }

}  // namespace quarro::theme
