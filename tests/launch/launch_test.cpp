/*
 * Tests how a running instance is recognised, first from a status and body alone, then over real
 * loopback connections. The connection tests start a small server that takes one client on a free
 * port, and point the probe at that port.
 */
#include "launch/launch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "launch/http_probe.h"

using namespace quarro::launch;

TEST(Launch, InstanceRecognisedOnlyByItsSportList) {
  // One entry with a non-text id spoils the whole list, even when a matching entry follows it.
  struct Case { const char* name; int status; const char* body; bool want; } cases[] = {
      {"ours", 200, R"([{"id":"badminton"},{"id":"pickleball","name":"Pickleball"}])", true},
      {"other status", 500, R"([{"id":"pickleball"}])", false},
      {"no pickleball", 200, R"([{"id":"badminton"}])", false},
      {"not a list", 200, R"({"id":"pickleball"})", false},
      {"not json", 200, "<html>", false},
      {"id wrong type", 200, R"([{"id":1},{"id":"pickleball"}])", false},
      {"case differs", 200, R"([{"id":"Pickleball"}])", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looksLikeInstance(c.status, c.body), c.want);
  }
}

namespace {
// One-shot loopback server answering a fixed reply (or nothing, when stall).
struct FixedServer {
  int fd = -1;
  int port = 0;
  std::thread t;
  FixedServer(std::string reply, bool stall = false) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The address was bound with port 0, so the kernel chose a free port; it is read back here for
    // the test to connect to.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(fd, 4);
    t = std::thread([this, reply, stall] {
      int c = ::accept(fd, nullptr, nullptr);
      // accept fails when the destructor shuts the socket down before a client came; the thread
      // then ends and can be joined.
      if (c < 0) return;
      char buf[4096];
      (void)!::recv(c, buf, sizeof buf, 0);
      if (stall) {
        // Longer than the 2400 ms the stall test allows, so the probe has to give up by itself and
        // not because the connection closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      } else {
        (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    });
  }
  ~FixedServer() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // A joinable std::thread must not be destroyed. After a stall this waits out the rest of the
    // sleep.
    t.join();
  }
};
}  // namespace

TEST(Launch, ProbeOverLoopback) {
  {
    // No Content-Length: the end of the body is marked by the server closing the connection.
    FixedServer s("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n[{\"id\":\"pickleball\"}]\n");
    EXPECT_TRUE(AlreadyRunning(std::to_string(s.port)));
  }
  {
    // Chunk sizes are hexadecimal: 6 covers [{"id" and F, which is 15, covers the rest. The cut
    // falls inside the object, so the pieces must be joined before parsing.
    FixedServer s("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n[{\"id\"\r\nF\r\n:\"pickleball\"}]\r\n0\r\n\r\n");
    auto r = httpRequest("GET", "127.0.0.1", std::to_string(s.port), "/api/sports", std::chrono::seconds(2));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->body, "[{\"id\":\"pickleball\"}]");
  }
  {
    // A server that never answers costs at most the probe's limit.
    FixedServer s("", true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(AlreadyRunning(std::to_string(s.port)));
    // Measured before s is destroyed, so the join in its destructor does not count.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
  }
}
