#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/context.h"

namespace quarro::base {
namespace {

TEST(Context, DeadlinesAndCancellationFlowToChildrenOnly) {
  Context bg;
  EXPECT_TRUE(bg.err().ok());
  EXPECT_FALSE(bg.deadline());

  Context late = bg.withTimeout(std::chrono::hours(1));
  Context early = late.withTimeout(std::chrono::milliseconds(-1));
  EXPECT_TRUE(early.err().error().is(ErrDeadlineExceeded));
  EXPECT_EQ(early.err().error().message(), "context deadline exceeded");
  // A child never outlives its parent's deadline.
  Context longer = early.withTimeout(std::chrono::hours(2));
  EXPECT_EQ(*longer.deadline(), *early.deadline());

  auto [parent, cancelParent] = bg.withCancel();
  auto [child, cancelChild] = parent.withCancel();
  Context grandchild = child.withTimeout(std::chrono::hours(1));
  cancelChild();
  EXPECT_TRUE(child.err().error().is(ErrCanceled));
  EXPECT_TRUE(grandchild.err().error().is(ErrCanceled));
  EXPECT_TRUE(parent.err().ok());
  auto [other, cancelOther] = parent.withCancel();
  cancelParent();
  cancelParent();  // twice is harmless
  EXPECT_TRUE(other.err().error().is(ErrCanceled));

  // Through a context that nobody holds any more, the cancel still arrives.
  auto [root, cancelRoot] = Context::cancellable();
  auto [worker, stopWorker] = root.withTimeout(std::chrono::hours(1)).withCancel();
  Context timed = root.withCancel().first.withTimeout(std::chrono::hours(1));
  cancelRoot();
  EXPECT_TRUE(worker.err().error().is(ErrCanceled));
  EXPECT_TRUE(timed.err().error().is(ErrCanceled));
  (void)stopWorker;
}

TEST(Context, WatchesRunOnceAndCanBeRemoved) {
  auto [ctx, cancel] = Context().withCancel();
  std::atomic<int> ran{0}, removed{0};
  auto w1 = ctx.onCancel([&] { ran++; });
  {
    auto w2 = ctx.onCancel([&] { removed++; });
  }
  cancel();
  cancel();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(removed.load(), 0);
  // On an ended context a watch runs at once.
  auto w3 = ctx.onCancel([&] { ran++; });
  EXPECT_EQ(ran.load(), 2);
}

TEST(Context, WaitEndsWithTheConditionTheDeadlineOrACancel) {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  {
    std::unique_lock lk(mu);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Context().withTimeout(std::chrono::milliseconds(30)).wait(lk, cv, [&] { return ready; }));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
  }
  auto [ctx, cancel] = Context().withCancel();
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c();
  });
  {
    std::unique_lock lk(mu);
    EXPECT_FALSE(ctx.wait(lk, cv, [&] { return ready; }));
    EXPECT_TRUE(lk.owns_lock());
  }
  t.join();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard g(mu);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock lk(mu);
  EXPECT_TRUE(Context().wait(lk, cv, [&] { return ready; }));
  lk.unlock();
  setter.join();
}

// What a connection hands a request: a root that only its cancel ends, and
// the timed wait the installer and the tests use on it.
TEST(Context, CancellableRootAndTimedWait) {
  auto [ctx, cancel] = Context::cancellable();
  EXPECT_FALSE(ctx.deadline());
  EXPECT_FALSE(ctx.waitFor(std::chrono::milliseconds(20)));  // the timeout is the wait's, not the context's
  EXPECT_TRUE(ctx.err().ok());
  Context child = ctx.withTimeout(std::chrono::hours(1));
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c();
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(ctx.waitFor(std::chrono::seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  t.join();
  EXPECT_TRUE(child.err().error().is(ErrCanceled));
  cancel();  // twice is harmless
  EXPECT_TRUE(ctx.waitFor(std::chrono::hours(1)));
}

}  // namespace
}  // namespace quarro::base
