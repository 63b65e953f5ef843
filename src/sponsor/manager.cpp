/*
 * Turns requests into steps that mutate runs one at a time under mu_. A public method checks what
 * it can beforehand, then its lambda edits the copy with the rules from the model and returns the
 * file names it released. Names still in use are filtered out against the new library, and the
 * rest are deleted once the lock is free. Uploads go the other way round: the file exists before
 * the library names it. Open comes first, since it prepares the assets folder and repairs what it
 * loads.
 */
#include "sponsor/manager.h"

#include <algorithm>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"
#include "sponsor/codec.h"

namespace quarro::sponsor {
namespace fs = std::filesystem;
using base::Error;
using base::Result;
using base::Status;
using Freed = std::vector<std::string>;

namespace {

constexpr std::string_view kLibraryFile = "library.json";

// Compares addresses, not contents, so kind must refer to logoKind itself; a copy of it would
// select the video field.
std::string& fileOf(Sponsor& s, const assetKind& kind) { return &kind == &logoKind ? s.logoFile : s.videoFile; }

Error badKind(std::string_view kind) { return invalid(fmt::format("loại tệp {} không hợp lệ", base::quote(kind))); }

bool named(const Library& l, const std::string& file) {
  return std::any_of(l.sponsors.begin(), l.sponsors.end(),
                     [&](const Sponsor& s) { return s.logoFile == file || s.videoFile == file; });
}

}  // namespace

Library sanitize(Library l) {
  if (!Validate(l.settings)) l.settings = DefaultSettings();

  std::vector<Sponsor> kept;
  std::set<std::string> ids;
  for (auto& s : l.sponsors) {
    // The id is checked before it is inserted, so a bad id takes no place in the set, and of two
    // sponsors with the same id the first one stays.
    if (!validID(s.id) || !ids.insert(s.id).second) continue;
    // A name from the file becomes a path only when it is a stored name.
    if (!isAssetName(s.logoFile)) s.logoFile.clear();
    if (!isAssetName(s.videoFile)) s.videoFile.clear();
    kept.push_back(std::move(s));
  }
  l.sponsors = std::move(kept);

  const Player& p = l.player;
  // The playlist is tested for emptiness because all_of is true for an empty range. Mode "off"
  // does not fit either, so even a stopped player is reset: one loaded with generation 7 continues
  // with 8.
  bool fits = (p.mode == "banner" || p.mode == "video") && !p.playlist.empty() && p.index >= 0 &&
              p.index < int64_t(p.playlist.size()) &&
              std::all_of(p.playlist.begin(), p.playlist.end(), [&](const std::string& id) { return ids.count(id); });
  if (!fits) setPlayer(l, "off", {}, 0, 0);
  return l;
}

std::string newID(const Library& l, const RandomHex& random) {
  for (;;) {
    std::string id = "s" + random(5);
    if (!find(l, id)) return id;
  }
}

std::string newID(const Library& l) { return newID(l, base::randomHex); }

// Members are initialised in declaration order, dir_ before assets_, so assets_ is built from dir_
// and not from the parameter, which has been moved from by then.
Manager::Manager(fs::path dir, Library lib, base::ClockFn now)
    : dir_(std::move(dir)), assets_(dir_ / "assets"), lib_(std::move(lib)), now_(std::move(now)) {}

Result<std::unique_ptr<Manager>> Manager::Open(const fs::path& dir, base::ClockFn now) {
  fs::path assets = dir / "assets";
  if (auto st = base::makeDirs(assets); !st) return st.error();
  removeCutUploads(assets);

  // Stays in use when no library file exists yet. Neither these defaults nor the repairs of
  // sanitize reach the disk until a change is saved.
  Library lib = defaultLibrary();
  auto text = base::readFile(dir / kLibraryFile);
  if (text) {
    auto decoded = decodeLibrary(*text);
    if (!decoded) return decoded.error().wrap("sponsor library is corrupt");
    lib = sanitize(std::move(*decoded));
  } else if (!text.error().is(base::ErrNotExist)) {
    return text.error();
  }
  return std::unique_ptr<Manager>(new Manager(dir, std::move(lib), now ? std::move(now) : base::wallClock()));
}

sponsor::Snapshot Manager::Snapshot() const {
  std::lock_guard lk(mu_);
  return snapshotLocked();
}

base::Subscription<sponsor::Snapshot> Manager::Subscribe() {
  std::lock_guard lk(mu_);
  return subs_.subscribe();
}

// Needs mu_ held; mutate calls this rather than Snapshot(), which would lock the same mutex again.
// The clock is read once, so current is worked out for exactly the time sent as serverNow.
sponsor::Snapshot Manager::snapshotLocked() const {
  sponsor::Snapshot s;
  s.version = version_;
  s.serverNow = now_();
  s.settings = lib_.settings;
  s.sponsors.reserve(lib_.sponsors.size());
  for (const auto& sp : lib_.sponsors) s.sponsors.push_back(viewOf(sp));
  s.player = lib_.player;
  s.bannerPlaylist = BannerPlaylist(lib_);
  s.videoPlaylist = VideoPlaylist(lib_);
  s.current = Current(lib_.player, lib_.settings, s.serverNow);
  return s;
}

Status Manager::saveLocked(const Library& l) const {
  // writeFileAtomic flushes the ".tmp" file before the rename: a library
  // file left empty by a crash would stop the next start.
  return base::writeFileAtomic(dir_ / kLibraryFile, encodeLibrary(l), 0600);
}

void Manager::removeAsset(const std::string& name) const {
  if (!isAssetName(name)) return;
  std::error_code ec;
  fs::remove(assets_ / name, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    base::log::printf("sponsor: could not remove {}: {}", name, ec.message());
  }
}

Result<sponsor::Snapshot> Manager::mutate(const Step& step) {
  std::unique_lock lk(mu_);
  Library copy = clone(lib_);
  auto freed = step(copy, now_());
  if (!freed) {
    // The copy is dropped here: nothing is written or published, and the caller gets the present
    // state with its version unchanged.
    if (freed.error().is(errNoChange)) return snapshotLocked();
    return freed.error();
  }
  // Must come before lib_ is replaced; after a failed write the old library is still the installed
  // one.
  if (auto st = saveLocked(copy); !st) return st.error();
  lib_ = std::move(copy);
  version_++;
  auto snap = snapshotLocked();
  // Publishing under the lock keeps snapshots in version order for subscribers.
  subs_.publish(snap);
  // A name that the library still uses stays, even when a hand-edited file
  // gave two sponsors the same one.
  Freed gone;
  for (auto& name : *freed) {
    if (!name.empty() && !named(lib_, name)) gone.push_back(std::move(name));
  }
  lk.unlock();
  // Deleting waits until the lock is free, so slow disk work does not hold up other calls. A
  // failure is logged and does not undo the change.
  for (const auto& name : gone) removeAsset(name);
  return snap;
}

Result<Manager::Created> Manager::Create(std::string_view name) {
  auto clean = cleanName(name);
  if (!clean) return clean.error();
  std::string id;
  auto snap = mutate([&](Library& l, int64_t) -> Result<Freed> {
    if (l.sponsors.size() >= kMaxSponsors) return invalid(fmt::format("tối đa {} nhà tài trợ", kMaxSponsors));
    // Drawn inside the step, so no other change can take the id between the check and the
    // push_back. The outer variable carries it back to the caller.
    id = newID(l);
    l.sponsors.push_back(Sponsor{.id = id, .name = *clean, .enabled = true, .logoFile = {}, .videoFile = {}});
    return Freed{};
  });
  if (!snap) return snap.error();
  return Created{std::move(id), std::move(*snap)};
}

Result<sponsor::Snapshot> Manager::Update(std::string_view id, std::optional<std::string> name,
                                          std::optional<bool> enabled) {
  return mutate([&](Library& l, int64_t) -> Result<Freed> {
    Sponsor* s = find(l, id);
    if (!s) return notFound(id);
    if (name) {
      auto clean = cleanName(*name);
      if (!clean) return clean.error();
      s->name = std::move(*clean);
    }
    if (enabled) s->enabled = *enabled;
    return Freed{};
  });
}

Result<sponsor::Snapshot> Manager::Delete(std::string_view id) {
  return mutate([&](Library& l, int64_t now) -> Result<Freed> {
    auto it = std::find_if(l.sponsors.begin(), l.sponsors.end(), [&](const Sponsor& s) { return s.id == id; });
    if (it == l.sponsors.end()) return notFound(id);
    // The names are copied before erase, which invalidates the iterator. The player stops as a
    // whole if the sponsor is anywhere in its playlist, which would otherwise keep an id that no
    // sponsor has.
    Freed freed{it->logoFile, it->videoFile};
    if (onAir(l, id)) stopPlayer(l, now);
    l.sponsors.erase(it);
    return freed;
  });
}

Result<sponsor::Snapshot> Manager::Reorder(const std::vector<std::string>& ids) {
  return mutate([&](Library& l, int64_t) -> Result<Freed> {
    // Equal length, known ids and no repeats together prove a permutation. With sponsors sa, sb
    // and sc, the list sa, sa, sc has the right length but fails at the second sa.
    if (ids.size() != l.sponsors.size()) {
      return invalid(fmt::format("danh sách thứ tự phải gồm đúng {} nhà tài trợ", l.sponsors.size()));
    }
    std::vector<Sponsor> ordered;
    std::set<std::string_view> seen;
    for (const auto& id : ids) {
      const Sponsor* s = find(std::as_const(l), id);
      if (!s || !seen.insert(id).second) return invalid(fmt::format("thứ tự không hợp lệ: {}", base::quote(id)));
      ordered.push_back(*s);
    }
    l.sponsors = std::move(ordered);
    return Freed{};
  });
}

Result<sponsor::Snapshot> Manager::SetSettings(const Settings& s) {
  if (auto st = Validate(s); !st) return st.error();
  return mutate([&](Library& l, int64_t now) -> Result<Freed> {
    Settings previous = l.settings;
    l.settings = s;
    // The old settings are needed because the banner's position so far was counted with the old
    // period.
    reanchor(l, previous, now);
    return Freed{};
  });
}

Result<sponsor::Snapshot> Manager::PatchSettings(const SettingsPatch& patch) {
  return mutate([&](Library& l, int64_t now) -> Result<Freed> {
    Settings next = patch.over(l.settings);
    // The merged result is validated, not the patch alone, and an error here discards the copy.
    if (auto st = Validate(next); !st) return st.error();
    Settings previous = l.settings;
    l.settings = std::move(next);
    reanchor(l, previous, now);
    return Freed{};
  });
}

Result<sponsor::Snapshot> Manager::SetAsset(std::string_view id, std::string_view kindName, Reader& reader) {
  const assetKind* kind = kindByName(kindName);
  if (!kind) return badKind(kindName);
  {
    // Refuse an unknown id before a byte of the upload is read.
    std::lock_guard lk(mu_);
    if (!find(lib_, id)) return notFound(id);
  }
  auto stored = saveAsset(assets_, reader, *kind);
  if (!stored) return stored.error();
  auto snap = mutate([&](Library& l, int64_t now) -> Result<Freed> {
    Sponsor* s = find(l, id);
    // The sponsor may have been deleted while the upload was streaming without the lock, so the id
    // is looked up again.
    if (!s) return notFound(id);
    // The kind does not matter here: a new logo also stops a running video whose playlist has this
    // sponsor.
    if (onAir(l, id)) stopPlayer(l, now);
    std::string& field = fileOf(*s, *kind);
    Freed freed{field};
    field = *stored;
    return freed;
  });
  // The library only ever names complete files, and a refused change leaves none.
  if (!snap) removeAsset(*stored);
  return snap;
}

Result<sponsor::Snapshot> Manager::RemoveAsset(std::string_view id, std::string_view kindName) {
  const assetKind* kind = kindByName(kindName);
  if (!kind) return badKind(kindName);
  return mutate([&](Library& l, int64_t now) -> Result<Freed> {
    Sponsor* s = find(l, id);
    if (!s) return notFound(id);
    if (onAir(l, id)) stopPlayer(l, now);
    std::string& field = fileOf(*s, *kind);
    Freed freed{field};
    field.clear();
    return freed;
  });
}

Result<sponsor::Snapshot> Manager::Play(std::string_view action) {
  return mutate([&](Library& l, int64_t now) -> Result<Freed> {
    // A stop command for a mode that is not running still succeeds, so it is saved and raises the
    // version.
    if (auto st = sponsor::Play(l, action, now); !st) return st.error();
    return Freed{};
  });
}

Result<sponsor::Snapshot> Manager::Report(std::string_view type, int64_t generation, std::string_view sponsor) {
  return mutate([&](Library& l, int64_t now) -> Result<Freed> {
    auto changed = HandleReport(l, type, generation, sponsor, now);
    if (!changed) return changed.error();
    // Keeps late or repeated reports from writing the file and raising the version.
    if (!*changed) return Error::make(errNoChange);
    return Freed{};
  });
}

}  // namespace quarro::sponsor
