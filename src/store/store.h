#pragma once
// The one current match: every change is a Command applied under the store's
// one lock, kept in an undo history, written to match.json and published to
// subscribers without ever waiting for them.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/queue.h"
#include "sport/state.h"

namespace quarro::store {

// The match's or the command's sport has no rule set: "unknown sport %q".
inline constexpr base::Kind ErrUnknownSport{"unknown sport"};

// What readers see of the match: a deep copy taken under the lock.
struct Snapshot {
  int64_t version = 0;
  int64_t serverNow = 0;
  std::string sportName;
  std::string syncError;  // left out of JSON when empty
  sport::State state;
  bool canUndo = false;
  // Its JSON text, encoded once when the store publishes it and shared by
  // every reader of that change; none on a snapshot taken by Snapshot().
  std::shared_ptr<const std::string> text;
};

// Subscribers share one immutable snapshot per change instead of copying it.
using SnapshotPtr = std::shared_ptr<const Snapshot>;
using Subscription = base::Subscription<SnapshotPtr>;

// The tournament manager's view of the live match. Called with the store's
// lock held; must not call back into the store.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual base::Status Finished(const sport::Link& link, const sport::State& st) = 0;
  virtual void Released(const sport::Link& link) = 0;
  virtual base::Status Reopened(const sport::Link& link) = 0;
  virtual void Started(const sport::Link& link) = 0;
};

using SportHook = std::function<void(const sport::Config& oldCfg, const sport::Config& newCfg)>;

using Squad = sport::Squad;

inline constexpr size_t kUndoInMemory = 200;
inline constexpr size_t kUndoInFile = 50;
inline constexpr size_t kSubscriberBuffer = 8;

class Store {
 public:
  // Creates the data folder (0700) and loads match.json; only a failure to
  // create the folder is an error. `now` is the store's clock (Unix ms).
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir,
                                                   base::ClockFn now = base::wallClock());
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void SetObserver(Observer* obs);
  void SetSportHook(SportHook hook);

  store::Snapshot Snapshot();
  // On success the snapshot after the change; on failure nothing changed.
  base::Result<store::Snapshot> Apply(sport::Command cmd);
  // A queue of 8 snapshots; when it is full the oldest is dropped, so a slow
  // reader always ends on the current version. The store never closes it.
  Subscription Subscribe();

  // Why the last write of match.json failed; empty once a write succeeds.
  // The command stands either way, so only the operator is told.
  std::string WriteError();
  // The write error each time it changes (empty when cleared), newest kept.
  base::Subscription<std::string> SubscribeWriteError();

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Entry;  // a state with its cached file text
  explicit Store(std::filesystem::path path, base::ClockFn now);
  void load();
  store::Snapshot snapshotLocked() const;
  void persistLocked();
  void setWriteErrorLocked(const std::string& why);

  std::mutex mu_;
  std::filesystem::path path_;
  std::unique_ptr<Entry> cur_;
  std::deque<std::unique_ptr<Entry>> undo_;
  int64_t version_ = 0;
  base::ClockFn now_;
  Observer* obs_ = nullptr;
  SportHook sportHook_;
  std::string syncErr_;
  base::Publisher<SnapshotPtr> subs_{kSubscriberBuffer};
  // A damaged match.json is moved aside before the first write over it.
  bool damaged_ = false;
  std::set<std::string> loggedWriteErrors_;
  std::string writeErr_;
  base::Publisher<std::string> writeErrSubs_{kSubscriberBuffer};
};

// The label of the next match: when finished, a trailing decimal number
// (and the white space after it) becomes that number plus one.
std::string NextLabel(std::string_view label, bool finished);
// Checks and normalises the squad of "set_squad".
base::Result<Squad> checkSquad(Squad in);

}  // namespace quarro::store
