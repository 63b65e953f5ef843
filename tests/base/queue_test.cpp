/*
 * Tests the bounded queue and the publisher built on it: a full queue drops its oldest item, so
 * pushing and publishing never wait for a slow reader.
 */
#include "base/queue.h"

#include <gtest/gtest.h>

#include <thread>

using namespace quarro::base;

TEST(Queue, FullQueueDropsOldestSoReaderEndsOnNewest) {
  Queue<int> q(3);
  for (int i = 1; i <= 10; ++i) q.push(i);
  // Ten pushes into three places drop 1 to 7 and leave 8, 9 and 10.
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(*q.tryPop(), 8);
  EXPECT_EQ(*q.tryPop(), 9);
  EXPECT_EQ(*q.tryPop(), 10);
  EXPECT_FALSE(q.tryPop());
}

TEST(Queue, PopWaitsAndCloseWakes) {
  Queue<int> q(2);
  std::thread t([&] { q.push(7); });
  EXPECT_EQ(*q.pop(), 7);
  t.join();
  std::thread c([&] { q.close(); });
  // Holds whichever thread comes first: a closed, empty queue gives nothing, and closing wakes a
  // pop already waiting.
  EXPECT_FALSE(q.pop());
  c.join();
}

TEST(Publisher, NeverWaitsAndCancelRemoves) {
  Publisher<int> p(8);
  auto stalled = p.subscribe();  // never read
  auto reader = p.subscribe();
  for (int i = 0; i < 1000; ++i) p.publish(i);
  EXPECT_EQ(stalled.queue->size(), 8u);
  int last = -1;
  while (auto v = reader.queue->tryPop()) last = *v;
  EXPECT_EQ(last, 999);
  EXPECT_EQ(p.count(), 2u);
  stalled.cancel();
  reader.cancel();
  EXPECT_EQ(p.count(), 0u);
}
