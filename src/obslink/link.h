#pragma once
// The program's one lasting connection to OBS Studio. A task of its own
// finds OBS (obs-websocket's settings file, or the manual address of the
// settings), switches obs-websocket on while OBS is closed when it has to,
// connects, applies the scene plan and keeps it applied while OBS's scenes
// change, and reconnects with back-off when OBS closes or cannot be reached.
//
// Readers (console, docks, settings reply, self-test, replay flow):
//   - Snapshot() is the status now: a state, a Vietnamese message for the
//     operator, the obs-websocket version while connected, and whether the
//     scene plan is in place (ready).
//   - Subscribe() gives a queue of 8 that receives every change of the
//     status, never an unchanged one; a full queue drops its oldest entry,
//     so a slow reader still ends on the current status. Read Snapshot()
//     after subscribing for the value to start from. Call the cancel
//     function when done; the queue is not closed by it.
//   - SubscribeOutputs() gives a queue of 16 that receives OBS's events about
//     its outputs (the replay buffer's start and stop among them) while a
//     connection is served; a full queue drops its oldest.
//   - Do() lends the connection being served to a function. The function
//     holds the client by shared ownership for as long as it runs: when OBS
//     goes away meanwhile its calls fail with the connection's error.
//
// Threads: one task (plus the connection's own reader). Every public call
// may come from any thread; none of them waits on the network except Do,
// which waits only on what its function does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/queue.h"
#include "obs/client.h"
#include "obs/config.h"
#include "obs/plan.h"
#include "obslink/status.h"

namespace quarro::obslink {

inline constexpr base::Kind ErrNotConnected{"obslink: OBS is not connected"};
// How long one attempt waits for OBS to take the connection and answer its
// identify.
inline constexpr std::chrono::seconds kDialLimit{8};

// The manual OBS of the settings, and whether manual mode is on.
struct Manual {
  obs::Config config;
  bool on = false;
};

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// What the link is built from; every member left empty gets the default.
struct Deps {
  std::function<base::Result<obs::Settings>()> Discover;                  // obs::Discover
  std::function<obs::Change(const std::filesystem::path&)> Enable;        // obs::EnableServer; only err is read
  std::function<std::filesystem::path()> ConfigAt;                        // first of obs::ConfigPaths, or ""
  std::function<bool()> Running;                                          // the OBS process check
  std::function<base::Result<std::shared_ptr<obs::Client>>(const base::Context&, const obs::Config&)> Dial;
  // Asked before every apply and refresh, so a changed port or OBS setting
  // takes effect at the next apply. None: an empty plan (every apply fails).
  std::function<obs::Plan()> Plan;
  std::function<obslink::Manual()> Manual;  // none: automatic mode
  Ms RetryMin{0};   // 2 s
  Ms RetryMax{0};   // 15 s
  Ms Debounce{0};   // 500 ms: re-apply after scene events
  Ms CallLimit{0};  // 20 s: one apply, the refresh
  // Told of each failed refresh ("obs: refreshing the overlay pages: ...");
  // none: the program's log.
  std::function<void(const std::string&)> Log;
};

// The status messages the operator sees.
namespace msg {
inline constexpr const char* Looking = "Đang tìm OBS…";
inline constexpr const char* OpenToFinish = "Mở OBS để hoàn tất kết nối.";
inline constexpr const char* NoOBS = "Chưa tìm thấy OBS trên máy này. Hãy cài OBS Studio rồi mở lại ứng dụng.";
inline constexpr const char* Unreadable = "Không đọc được cấu hình OBS.";
inline constexpr const char* Connecting = "Đang kết nối OBS…";
inline constexpr const char* RestartOBS = "Hãy khởi động lại OBS để áp dụng thiết lập mới.";
inline constexpr const char* WaitingReady = "Đang chờ OBS sẵn sàng…";
inline constexpr const char* OpenToStart = "Hãy mở OBS để bắt đầu.";
inline constexpr const char* CloseOBSFully = "Hãy đóng OBS hoàn toàn rồi mở lại ứng dụng này.";
inline constexpr const char* CannotSetUp = "Không thể thiết lập OBS tự động.";
inline constexpr const char* SetUpDone = "Đã thiết lập xong. Hãy mở OBS để tiếp tục.";
inline constexpr const char* AuthRefused = "OBS từ chối mật khẩu. Hãy kiểm tra lại trong Cài đặt.";
inline constexpr const char* Ready = "OBS đã sẵn sàng.";
inline constexpr const char* NotSetUp = "Đã kết nối OBS nhưng chưa thiết lập được: ";
inline constexpr const char* Reconnecting = "Đang kết nối lại…";
inline constexpr const char* Closed = "OBS đã đóng. Đang chờ OBS mở lại…";
// Connected to an OBS that cannot make browser sources: nothing of the plan
// can be set up, and only another build of OBS helps.
std::string noBrowserSource();
// OBS left a request of the set-up unanswered for the whole call limit.
std::string noAnswer(Ms limit);
std::string connectingTo(const std::string& address);
std::string cannotReach(const std::string& address);
// An apply error as shown: its first 160 bytes and "…" when longer, the
// cut moved back to the start of a character.
std::string applyError(const std::string& text);
}  // namespace msg

// "host:port", a host holding ":" in square brackets.
std::string manualAddress(const obs::Config& c);
// obs-websocket events that change what the plan depends on.
bool isSceneChange(const std::string& type, const std::string& dataJSON);
// obs-websocket events about OBS's outputs (stream, recording, replay buffer).
bool isOutputEvent(const std::string& type);

class Link final : public StatusFeed {
 public:
  using Fn = std::function<base::Status(const base::Context&, obs::Client&)>;

  // Fills the defaults, sets "connecting" "Đang tìm OBS…" and starts the task.
  static std::unique_ptr<Link> Start(Deps d);
  ~Link() override;  // Close
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Runs fn with the connection being served, outside the link's lock;
  // ErrNotConnected when there is none.
  base::Status Do(const base::Context& ctx, const Fn& fn);
  obslink::Snapshot Snapshot() override;
  base::Subscription<obslink::Snapshot> Subscribe() override;
  base::Subscription<obs::Event> SubscribeOutputs();
  // Reconnect now / apply the plan now. Neither waits; a second request
  // before the first was taken is the same request.
  void Reload() override;
  void Sync() override;
  // Ends the task and waits for it; a served connection is closed. The
  // status stays as it was.
  void Close();
  bool OBSRunning() const;
  // How long one apply, or one request of a borrower, may wait for OBS.
  Ms CallLimit() const { return d_.CallLimit; }

  // The task's own record, shared with the connection's event notifier.
  struct Wake;

 private:
  explicit Link(Deps d);
  void run();
  // Whether the attempt reached a served connection.
  bool attempt();
  bool autoAttempt();
  bool manualAttempt(const obslink::Manual& m);
  void serve(std::shared_ptr<obs::Client> c);
  void apply(obs::Client& c);
  void set(const std::string& state, const std::string& message, const std::string& version = "", bool ready = false);

  Deps d_;
  base::Context ctx_;
  std::function<void()> cancel_;
  std::shared_ptr<Wake> wake_;
  bool again_ = false;      // task only
  bool refreshed_ = false;  // task only
  // Whether the OBS being served can make browser sources; asked once per
  // connection, unknown until then or when OBS could not say.
  std::optional<bool> browser_;  // task only
  mutable std::mutex mu_;   // snap_, cur_
  obslink::Snapshot snap_;
  std::shared_ptr<obs::Client> cur_;
  base::Publisher<obslink::Snapshot> subs_{8};
  base::Publisher<obs::Event> outputs_{16};
  std::once_flag closed_;
  std::thread task_;
};

}  // namespace quarro::obslink
