#pragma once
// The sponsor manager: the one owner of the sponsor library, its file
// "library.json" and its assets folder. Every change runs on a copy under
// the manager's lock, is written to the file and only then installed and
// published, so a refused change or a failed write leaves memory, file and
// subscribers as they were. Uploads are stored before the lock is taken.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/queue.h"
#include "sponsor/asset.h"
#include "sponsor/model.h"

namespace quarro::sponsor {

inline constexpr size_t kSubscriberQueue = 8;

// Repairs a loaded library: invalid settings fall back to the defaults,
// sponsors with a bad or repeated id are dropped, file names that are not
// stored names are cleared, and a player that does not fit the sponsors
// left is turned off (its generation moves on, so pages drop what they show).
Library sanitize(Library l);

class Manager {
 public:
  struct Created {
    std::string id;
    sponsor::Snapshot snapshot;
  };

  // Opens the sponsors folder: makes its assets folder, removes uploads that
  // an earlier stop cut off, and loads and repairs "library.json". A file
  // that cannot be read or does not decode is an error; start-up stops.
  static base::Result<std::unique_ptr<Manager>> Open(const std::filesystem::path& dir,
                                                     base::ClockFn now = base::wallClock());

  const std::filesystem::path& AssetsDir() const { return assets_; }

  sponsor::Snapshot Snapshot() const;
  // Subscribe first, then take Snapshot, and no change is missed.
  base::Subscription<sponsor::Snapshot> Subscribe();

  base::Result<Created> Create(std::string_view name);
  base::Result<sponsor::Snapshot> Update(std::string_view id, std::optional<std::string> name,
                                         std::optional<bool> enabled);
  base::Result<sponsor::Snapshot> Delete(std::string_view id);
  base::Result<sponsor::Snapshot> Reorder(const std::vector<std::string>& ids);
  base::Result<sponsor::Snapshot> SetSettings(const Settings& s);
  // Applies only the keys a client sent, to the settings as they are inside
  // the locked change, so two partial changes at once never undo each other.
  base::Result<sponsor::Snapshot> PatchSettings(const SettingsPatch& patch);
  // Streams the upload to disk outside the lock, then names it in the library.
  base::Result<sponsor::Snapshot> SetAsset(std::string_view id, std::string_view kind, Reader& reader);
  base::Result<sponsor::Snapshot> RemoveAsset(std::string_view id, std::string_view kind);
  base::Result<sponsor::Snapshot> Play(std::string_view action);
  base::Result<sponsor::Snapshot> Report(std::string_view type, int64_t generation, std::string_view sponsor);

 private:
  // A step changes the copy it is given and returns the asset names that the
  // change set free; errNoChange means nothing is to be saved.
  using Step = std::function<base::Result<std::vector<std::string>>(Library&, int64_t now)>;

  Manager(std::filesystem::path dir, Library lib, base::ClockFn now);
  base::Result<sponsor::Snapshot> mutate(const Step& step);
  sponsor::Snapshot snapshotLocked() const;
  base::Status saveLocked(const Library& l) const;
  void removeAsset(const std::string& name) const;

  mutable std::mutex mu_;
  std::filesystem::path dir_;
  std::filesystem::path assets_;
  Library lib_;
  int64_t version_ = 0;
  base::Publisher<sponsor::Snapshot> subs_{kSubscriberQueue};
  base::ClockFn now_;
};

// "s" and 10 lower-case hexadecimal digits from the cryptographic source,
// drawn again while the library already has it.
std::string newID(const Library& l, const RandomHex& random);
std::string newID(const Library& l);

}  // namespace quarro::sponsor
