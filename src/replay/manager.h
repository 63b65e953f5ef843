#pragma once
// The replay library: the one owner of the replay settings, the clips and
// their files, the render queue with its one worker, and the player that
// tells the replay overlay what to show. Every change runs on a copy under
// the lock, is written to "library.json" and only then installed and
// published; ffmpeg, folder listings and file removals run without the lock.
//
// For readers elsewhere (the broadcast dock, the console, the one-touch
// flow): Snapshot() is a deep copy; Subscribe() gives a queue of 8
// Snapshots to which every change, progress steps included, is offered
// without waiting (a full queue drops its oldest), and a cancel function
// that removes the queue without closing it. Subscribe first, then take
// Snapshot, and no change is missed.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/queue.h"
#include "replay/ffmpeg.h"
#include "replay/model.h"

namespace quarro::replay {

inline constexpr size_t kSubscriberQueue = 8;
inline constexpr size_t kQueueSlots = 32;
// Orders are refused while more than this many wait.
inline constexpr size_t kMaxWaiting = 30;
inline constexpr std::chrono::minutes kRenderLimit{10};
inline constexpr std::chrono::seconds kDetectLimit{20};
inline constexpr std::chrono::minutes kSelfTestReuse{1};

// What one step of a change did to the copy it was given.
struct Change {
  std::vector<std::string> freed;  // clip files to remove once installed
  base::Status status;             // errNoChange: nothing to save
};

class Manager {
 public:
  struct Ordered {
    replay::Snapshot snapshot;
    std::string id;
  };
  struct SelfTestResult {
    std::vector<EncoderResult> results;  // those tried, in trial order
    base::Status status;                 // why it stopped early, when it did
  };
  struct Options {
    std::shared_ptr<Runner> runner;  // none: ffmpeg as a child process
    base::ClockFn now;               // none: the wall clock
  };

  // Opens the library folder: makes "clips" (owner-only), removes renders a
  // stop cut off, loads and repairs "library.json" (unreadable or corrupt:
  // an error, and start-up stops), takes the replay folder from the option
  // when none is set, looks where ffmpeg is and starts the worker. What
  // ffmpeg offers is asked later, on the worker (CheckFFmpeg): running it
  // twice costs a start-up more than everything else together.
  static base::Result<std::unique_ptr<Manager>> Open(const std::filesystem::path& dir, const std::string& ffmpegFlag,
                                                     const std::string& replayDirFlag, Options opts = {});
  ~Manager();
  // Cancels a render under way (its clip ends "cancelled") and waits for the
  // worker and the player's watch. Ids still waiting stay "queued" in the file; the next Open fails them.
  void Close();

  // Has the worker ask ffmpeg for its version and encoders (up to 20 s),
  // once; returns at once. Until the answer is in, the snapshot's ffmpeg
  // facts say "checking" and a render or a self-test waits for it.
  void CheckFFmpeg();
  // The ffmpeg facts once the check is done (asking for it when nobody has),
  // or as they stand when ctx ends first or the library closes.
  FFmpegInfo FFmpeg(const base::Context& ctx);

  replay::Snapshot Snapshot() const;
  base::Subscription<replay::Snapshot> Subscribe();

  base::Result<replay::Snapshot> SetSettings(const Settings& s);
  base::Result<std::vector<Source>> Sources() const;
  base::Result<Ordered> Render(const RenderRequest& req);
  base::Result<replay::Snapshot> Cancel(std::string_view id);
  base::Result<replay::Snapshot> Rename(std::string_view id, std::string_view label);
  base::Result<replay::Snapshot> Delete(std::string_view id);
  base::Result<replay::Snapshot> Play(std::string_view id, int64_t repeat);
  base::Result<replay::Snapshot> Cue();
  base::Result<replay::Snapshot> Stop();
  base::Result<replay::Snapshot> Report(std::string_view type, int64_t generation, std::string_view clip);
  // Renders a generated clip with every usable encoder, in its own folder
  // inside the clips folder (removed afterwards); may run beside a render.
  // A finished run younger than kSelfTestReuse is answered again, and
  // callers that come while one runs wait for it: any page on the machine
  // can ask for the self-test, and each run is several encodes.
  SelfTestResult SelfTest(const base::Context& ctx);

  const std::filesystem::path& AssetsDir() const { return clipsDir_; }

 private:
  using Step = std::function<Change(Library&, int64_t now)>;
  struct Rendered {
    std::string file;
    std::string encoder;
    int64_t lengthNs = 0;
  };
  struct Job {
    std::string id;
    int64_t seconds = 0;
    double speed = 0;
    bool mute = false;
    std::string srcPath;
  };

  Manager(std::filesystem::path dir, Library lib, Options opts);
  base::Result<replay::Snapshot> mutate(const Step& step);
  replay::Snapshot snapshotLocked() const;
  void removeFiles(const std::vector<std::string>& names) const;
  void detect();
  SelfTestResult runSelfTest(const base::Context& ctx, const FFmpegInfo& info, const std::set<std::string>& have);
  void work();
  // Ends a clip whose end no page reported (see playDeadline).
  void watchPlayer();
  base::Result<Rendered> render(const base::Context& ctx, const std::string& ffmpeg, const std::set<std::string>& have,
                                const std::string& preferred, const Job& job);
  void patch(const std::string& id, int64_t progress);
  void finish(const std::string& id, const base::Result<Rendered>& r);
  std::function<void()> takeCancel(std::string_view id);
  struct Resolved {
    std::string name;
    std::string path;
  };
  // saved: a named file that OBS reported saved needs no rest.
  base::Result<Resolved> resolveSource(const std::string& name, bool saved = false) const;

  mutable std::mutex mu_;
  std::filesystem::path dir_;
  std::filesystem::path clipsDir_;
  Library lib_;
  int64_t version_ = 0;
  base::Publisher<replay::Snapshot> subs_{kSubscriberQueue};
  base::ClockFn now_;
  std::shared_ptr<Runner> run_;
  FFmpegInfo info_;
  bool checkAsked_ = false;
  bool workerEnded_ = false;
  std::condition_variable checked_;  // info_.checking ended, or the worker did
  std::set<std::string> have_;
  std::string working_;
  std::deque<std::string> queue_;  // guarded by mu_; the worker waits on queued_
  std::condition_variable queued_;
  std::map<std::string, std::function<void()>, std::less<>> cancels_;
  base::Context workerCtx_;
  std::function<void()> stopWorker_;
  std::thread worker_;

  // The last finished self-test; guarded by testMu_, never by mu_, so a run
  // holds up neither renders nor snapshots.
  std::mutex testMu_;
  std::condition_variable testDone_;
  bool testRunning_ = false;
  std::optional<SelfTestResult> lastTest_;
  int64_t lastTestAt_ = 0;
  std::condition_variable playerChanged_;  // with mu_; every change, and Close
  bool closing_ = false;                   // guarded by mu_
  std::thread playerWatch_;
};

// The path cleaned as the replay folder is stored: "." and ".." resolved,
// no trailing separator.
std::string cleanPath(const std::string& p);

}  // namespace quarro::replay
