// System-wide hotkeys: reading key texts, the registry's answers when its
// thread cannot help, and real X11 grabs under a virtual display of the
// test's own with presses injected through XTEST.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "globalkeys/globalkeys.h"
#include "globalkeys/refresh.h"
#include "globalkeys/system.h"

#include "globalkeys/virtual_display.h"

namespace quarro::globalkeys {
namespace {

using testing::have;
using testing::Keyboard;
using testing::VirtualDisplay;

using namespace std::chrono_literals;

TEST(Parse, KeyTexts) {
  struct Case {
    std::string text;
    std::optional<Key> want;
  };
  std::vector<Case> cases = {
      {"Ctrl+Alt+Shift+K", Key{7, 75}},
      {"A", Key{0, 'A'}},
      {"7", Key{0, '7'}},
      {"Space", Key{0, 32}},
      {"Shift+Space", Key{kModShift, 32}},
      {"F1", Key{0, 112}},
      {"F12", Key{0, 123}},
      {"F05", Key{0, 116}},
      {"Alt+Ctrl+F5", Key{kModAlt | kModCtrl, 116}},
      // A repeated modifier counts once, never as another modifier.
      {"Ctrl+Ctrl+K", Key{kModCtrl, 75}},
      {"Alt+Alt+K", Key{kModAlt, 75}},
      {"ctrl+K", std::nullopt},
      {"Ctrl+k", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"+K", std::nullopt},
      {"", std::nullopt},
      {"F0", std::nullopt},
      {"F13", std::nullopt},
      {"F1x", std::nullopt},
      {"F", Key{0, 'F'}},
      {"F000000000000000000013", std::nullopt},
      {"Win+K", std::nullopt},
      {"KK", std::nullopt},
      {"space", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Parse(c.text), c.want);
  }
  EXPECT_EQ(Parse("Alt+Alt+K"), Parse("Alt+K"));
  EXPECT_EQ(Parse("F05"), Parse("F5"));
}

TEST(Parse, Eligible) {
  for (std::string key : {"Ctrl+Shift+R", "Alt+1", "F5", "Shift+F5", "Ctrl+Space", "Ctrl+R"})
    EXPECT_TRUE(Eligible(key)) << key;
  for (std::string key : {"R", "Shift+R", "Space", "1", "ctrl+R", "Ctrl+", "F13"}) EXPECT_FALSE(Eligible(key)) << key;
}

TEST(Parse, KeysTheDesktopKeeps) {
  for (std::string key : {"Ctrl+Alt+F1", "Alt+Ctrl+F7", "Ctrl+Alt+F12", "Ctrl+Ctrl+Alt+F05"})
    EXPECT_EQ(ReservedBy(key), "X switches to a text console on Ctrl+Alt+F1 to F12") << key;
  // Another modifier set, or another key, is the program's to take.
  for (std::string key : {"Ctrl+F1", "Alt+F1", "Ctrl+Alt+Shift+F1", "Ctrl+Alt+A", "F1", "Ctrl+Alt+F13", "ctrl+alt+F1"})
    EXPECT_EQ(ReservedBy(key), "") << key;
}

// A hotkey thread that never serves: its wake fails, or it has already ended.
class StuckThread final : public detail::Thread {
 public:
  StuckThread(std::shared_ptr<detail::Shared> s, bool wakes, bool ended) : shared_(std::move(s)), wakes_(wakes) {
    if (ended) shared_->finish();
  }
  bool Wake() override { return wakes_; }
  void Quit() override { shared_->finish(); }

 private:
  std::shared_ptr<detail::Shared> shared_;
  bool wakes_;
};

TEST(Registry, AThreadThatCannotAnswerFailsEveryKeyWithoutWaiting) {
  const std::vector<std::string> keys = {"Ctrl+A", "F5"};
  // Cannot be woken: each request stays queued; once the queue is full the
  // next call does not wait for room.
  auto unwakeable = Registry::Start({}, [](auto s) { return std::make_unique<StuckThread>(s, false, false); });
  for (int i = 0; i < 6; ++i) EXPECT_EQ(unwakeable->Set(keys), keys) << i;
  // Ended without Close: the answer never comes.
  auto ended = Registry::Start({}, [](auto s) { return std::make_unique<StuckThread>(s, true, true); });
  EXPECT_EQ(ended->Set(keys), keys);
  // After Close nothing is registered and nothing reported.
  ended->Close();
  EXPECT_TRUE(ended->Set(keys).empty());
  ended->Close();
}

TEST(Registry, WithoutADisplayEveryKeyFails) {
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  auto r = Registry::Start([](const std::string&) {});
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  std::vector<std::string> keys = {"Ctrl+Alt+A", "F5", "bad"};
  EXPECT_EQ(r->Set(keys), keys);
  EXPECT_TRUE(r->Set({}).empty());
  r->Close();
}

// Two sport changes in quick succession: the run that reads the older keys
// may still be under way when the newer is asked for; the newer always runs
// after it, so the newest keys are the ones left registered.
TEST(Refresher, TheNewestStateWins) {
  std::mutex mu;
  std::condition_variable cv;
  int sport = 0, registered = -1, runs = 0;
  bool release = false;
  Refresher r([&] {
    std::unique_lock lk(mu);
    int reading = sport;
    if (runs++ == 0) cv.wait(lk, [&] { return release; });  // the first run is slow
    registered = reading;
    cv.notify_all();
  });
  r.Request();
  {
    std::unique_lock lk(mu);
    cv.wait_for(lk, 5s, [&] { return runs == 1; });
    sport = 1;
  }
  r.Request();
  {
    std::lock_guard lk(mu);
    sport = 2;
  }
  r.Request();
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  {
    std::unique_lock lk(mu);
    EXPECT_TRUE(cv.wait_for(lk, 5s, [&] { return registered == 2; }));
  }
  r.Close();
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(runs, 2);  // the two requests made while the first ran: one more run
  r.Request();  // after Close: nothing
  EXPECT_EQ(runs, 2);
}

// The presses the registry reported, in order.
struct Presses {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> keys;

  void add(const std::string& k) {
    {
      std::lock_guard lk(mu);
      keys.push_back(k);
    }
    cv.notify_all();
  }
  // Waits until the marker key arrived; returns every other press. The X
  // server delivers events in order, so every press sent before the marker
  // has had its task started before the marker's; each task runs on its own,
  // so those are given a moment to finish.
  std::vector<std::string> until(const std::string& marker) {
    std::unique_lock lk(mu);
    bool seen = cv.wait_for(lk, 5s, [&] { return std::find(keys.begin(), keys.end(), marker) != keys.end(); });
    EXPECT_TRUE(seen) << "the marker " << marker << " never arrived";
    cv.wait_for(lk, 200ms, [] { return false; });
    std::vector<std::string> others;
    for (auto& k : keys)
      if (k != marker) others.push_back(k);
    keys.clear();
    return others;
  }
};

class UnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display_->name().empty()) << "no virtual display could be started";
    saved_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    kb_ = std::make_unique<Keyboard>(display_->name());
    ASSERT_TRUE(*kb_);
    reg_ = Registry::Start([this](const std::string& k) { presses_.add(k); });
  }
  void TearDown() override {
    if (reg_) reg_->Close();
    reg_.reset();
    kb_.reset();
    display_.reset();
    if (saved_.empty()) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", saved_.c_str(), 1);
    }
  }

  std::unique_ptr<VirtualDisplay> display_;
  std::string saved_;
  std::unique_ptr<Keyboard> kb_;
  Presses presses_;
  std::unique_ptr<Registry> reg_;
};

TEST_F(UnderX, APressIsOnePressWithOrWithoutTheLocks) {
  auto failed = reg_->Set({"Ctrl+Alt+A", "F12", "ctrl+K"});
  EXPECT_EQ(failed, std::vector<std::string>{"ctrl+K"});
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_a);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), std::vector<std::string>{"Ctrl+Alt+A"});
  // NumLock and CapsLock on.
  kb_->chord({}, XK_Num_Lock);
  kb_->chord({}, XK_Caps_Lock);
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_a);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), std::vector<std::string>{"Ctrl+Alt+A"});
  kb_->chord({}, XK_Num_Lock);
  kb_->chord({}, XK_Caps_Lock);
  // A held key repeats its press without a release: still one press.
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_a, 5);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), std::vector<std::string>{"Ctrl+Alt+A"});
  // Another modifier set is another key: Ctrl+Shift+A is not registered.
  kb_->chord({XK_Control_L, XK_Shift_L}, XK_a);
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_a);
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_a);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), (std::vector<std::string>{"Ctrl+Alt+A", "Ctrl+Alt+A"}));
}

TEST_F(UnderX, AKeyAnotherClientHoldsFailsAndLeavesNothingBehind) {
  kb_->grab(XK_b, ControlMask | Mod1Mask);
  auto failed = reg_->Set({"Ctrl+Alt+B", "Ctrl+Alt+C", "F12"});
  EXPECT_EQ(failed, std::vector<std::string>{"Ctrl+Alt+B"});
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_c);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), std::vector<std::string>{"Ctrl+Alt+C"});
  // The lock variants that did succeed were undone: with NumLock on the key
  // does not reach us either, even once the other client lets it go.
  kb_->ungrab(XK_b, ControlMask | Mod1Mask);
  kb_->chord({}, XK_Num_Lock);
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_b);
  kb_->chord({}, XK_Num_Lock);
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_b);
  kb_->chord({}, XK_F12);
  EXPECT_TRUE(presses_.until("F12").empty());
}

// The virtual display does not switch consoles, so a grab there would work:
// a press reaching us would show that the key was taken after all.
TEST_F(UnderX, KeysTheDesktopKeepsAreRefusedAndNeverGrabbed) {
  auto failed = reg_->Set({"Ctrl+Alt+F1", "Ctrl+Alt+Shift+F2", "Ctrl+Alt+F12", "F12"});
  EXPECT_EQ(failed, (std::vector<std::string>{"Ctrl+Alt+F1", "Ctrl+Alt+F12"}));
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_F1);
  kb_->chord({XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_F2);
  kb_->chord({XK_Control_L, XK_Alt_L}, XK_F12);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), std::vector<std::string>{"Ctrl+Alt+Shift+F2"});
}

TEST_F(UnderX, SetReplacesTheKeysAndCloseReleasesThem) {
  EXPECT_TRUE(reg_->Set({"F5", "F12"}).empty());
  EXPECT_TRUE(reg_->Set({"F6", "F12"}).empty());
  kb_->chord({}, XK_F5);
  kb_->chord({}, XK_F6);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(presses_.until("F12"), std::vector<std::string>{"F6"});
  // The empty list unregisters everything: another client can take the keys.
  EXPECT_TRUE(reg_->Set({}).empty());
  Presses other;
  auto second = Registry::Start([&](const std::string& k) { other.add(k); });
  EXPECT_TRUE(second->Set({"F6", "F12"}).empty());
  reg_->Close();
  EXPECT_TRUE(reg_->Set({"F7"}).empty());
  kb_->chord({}, XK_F6);
  kb_->chord({}, XK_F12);
  EXPECT_EQ(other.until("F12"), std::vector<std::string>{"F6"});
  // Closing the second releases its keys too.
  second->Close();
  auto third = Registry::Start({});
  EXPECT_TRUE(third->Set({"F6"}).empty());
}

}  // namespace
}  // namespace quarro::globalkeys
