/*
 * Tests page escaping, the readiness wait, the single-instance lock and a window start without a
 * display. The last two tests change environment variables of the whole process, and those
 * settings outlive the test that made them.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarro::shell;
using namespace std::chrono_literals;

TEST(ShellPage, EscapesTitleAndMessage) {
  std::string p = page("A&B", "<b>\"x\" 'y'</b>");
  EXPECT_NE(p.find("<title>A&amp;B</title>"), std::string::npos);
  EXPECT_NE(p.find("&lt;b&gt;&#34;x&#34; &#39;y&#39;&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(p.rfind("<!doctype html><meta charset=\"utf-8\"><title>", 0), 0u);
  EXPECT_NE(page("ZUMRA Live", StartingMessage).find("Đang khởi động…"), std::string::npos);
}

TEST(ShellReady, TicksUntilReadyLimitAndCancel) {
  std::atomic<bool> cancelled{false};
  int calls = 0;
  // The test function answers false on calls 1 and 2 and true on call 3, so a passing wait makes
  // two ticks of 10 ms, far inside the 5 s limit.
  EXPECT_TRUE(waitReady(cancelled, [&] { return ++calls == 3; }, 10ms, 5s));
  EXPECT_EQ(calls, 3);
  calls = 0;
  // After the limit the test runs once more and its answer counts: with a
  // tick longer than the limit that is the second call, whatever the load.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitReady(cancelled, [&] { return ++calls, std::chrono::steady_clock::now() >= start + 100ms; }, 1s, 100ms));
  EXPECT_EQ(calls, 2);
  // The flag is set from a second thread while the wait runs, hence the atomic; the join below
  // keeps it alive until that thread is done.
  std::thread t([&] {
    std::this_thread::sleep_for(50ms);
    cancelled = true;
  });
  EXPECT_FALSE(waitReady(cancelled, [] { return false; }, 10ms, 10s));
  t.join();
}

TEST(ShellSingleInstance, SecondHolderIsRefusedUntilFirstEnds) {
  ::setenv("XDG_RUNTIME_DIR", ::testing::TempDir().c_str(), 1);
  {
    // The first holder lives to the end of the block, and its destructor gives the name up for the
    // third one to take.
    SingleInstance first("quarro-test-window");
    ASSERT_TRUE(first.acquired());
    SingleInstance second("quarro-test-window");
    EXPECT_FALSE(second.acquired());
  }
  SingleInstance again("quarro-test-window");
  EXPECT_TRUE(again.acquired());
}

TEST(ShellWindow, NoDisplayReportsMissingWebView) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("XDG_RUNTIME_DIR", ::testing::TempDir().c_str(), 1);
  auto [shown, st] = quarro::shell::Run(Options{"ZUMRA Live", "http://localhost:1/", "", 0, 0, [] { return true; }});
  EXPECT_FALSE(shown);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrNoWebView2));
}
