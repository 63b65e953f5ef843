#include <gtest/gtest.h>

#include "obs/fake_server.h"
#include "obs/memory_conn.h"
#include "obs/ws.h"

namespace quarro::obs {
namespace {

using testkit::MemoryConn;
using testkit::parseFrames;
using testkit::serverFrame;

// The test and the connection share one state through s, so input can be queued and output
// inspected after ws has taken the MemoryConn. s has to stay declared before ws, because members
// are initialised in that order and ws is built from it.
struct Mem {
  std::shared_ptr<MemoryConn::Shared> s = std::make_shared<MemoryConn::Shared>();
  std::unique_ptr<WsConn> ws = WsConn::overStream(std::make_unique<MemoryConn>(s));
  void feed(std::string bytes) { s->chunks.push_back(std::move(bytes)); }
  // Parses everything written since the start, not just what is new since the last call.
  std::vector<testkit::ParsedFrame> written() { return parseFrames(s->written); }
};

// For hostPort, an IPv6 literal needs brackets so its colons cannot be confused with the one
// before the port; a host that already has them must not get a second pair.
TEST(WebSocketNames, AcceptKeyAndHostPort) {
  // The sample handshake of the WebSocket standard.
  EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  struct Case {
    const char* host;
    int port;
    const char* want;
  } cases[] = {
      {"127.0.0.1", 4455, "127.0.0.1:4455"},
      {"::1", 4455, "[::1]:4455"},
      {"[::1]", 4455, "[::1]:4455"},
      {"obs-pc.local", 80, "obs-pc.local:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(hostPort(c.host, c.port), c.want);
  }
}

TEST(WebSocketWrite, LengthFormsAndMasking) {
  struct Case {
    size_t n;
    // Sizes sit on both sides of each switch: the 7-bit length field holds at most 125, since 126
    // and 127 announce a 16-bit or 64-bit length, and 65535 is the last value that fits in 16
    // bits.
    int form;
  } cases[] = {{0, 7}, {125, 7}, {126, 16}, {65535, 16}, {65536, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Mem m;
    std::string payload(c.n, '\0');
    // A repeating a to z pattern, so index 27 holds 'b'. Bytes that differ from their neighbours
    // reveal an unmasking that is out of step, which a constant fill could hide.
    for (size_t i = 0; i < c.n; i++) payload[i] = char('a' + i % 26);
    const std::string copy = payload;
    ASSERT_TRUE(m.ws->writeText(payload));
    EXPECT_EQ(payload, copy);  // the caller's bytes are not masked in place
    auto frames = m.written();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].fin);
    EXPECT_EQ(frames[0].opcode, OpText);
    EXPECT_TRUE(frames[0].masked);
    EXPECT_EQ(frames[0].lengthForm, c.form);
    EXPECT_EQ(frames[0].payload, payload);
    // Short payloads are left out: an empty one is found at position 0 of any string, and a few
    // bytes could turn up in masked data by chance.
    if (c.n >= 16) {
      // Masked on the wire: the payload must not travel in the clear.
      EXPECT_EQ(m.s->written.find(payload.substr(0, 16)), std::string::npos);
    }
  }
}

TEST(WebSocketRead, MessageLimit) {
  const size_t max = kMaxMessage;
  struct Case {
    const char* name;
    std::vector<size_t> fragments;
    bool ok;
  } cases[] = {
      {"one frame of exactly 16 MiB", {max}, true},
      {"fragments adding up to 16 MiB", {max / 2, max / 2}, true},
      {"fragments one byte over", {max / 2, max / 2, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mem m;
    for (size_t i = 0; i < c.fragments.size(); i++) {
      // Only the last fragment carries fin. With three fragments the flags are false, false, true,
      // and the opcodes are text, continuation, continuation.
      bool fin = i + 1 == c.fragments.size();
      m.feed(serverFrame(i == 0 ? OpText : OpContinuation, std::string(c.fragments[i], 'x'), fin));
    }
    auto msg = m.ws->readMessage();
    ASSERT_EQ(msg.ok(), c.ok) << (msg.ok() ? "" : msg.error().message());
    if (c.ok) {
      EXPECT_EQ(msg->size(), max);
    } else {
      EXPECT_TRUE(msg.error().is(ErrMessageTooLarge));
      EXPECT_EQ(msg.error().message(), "obs: websocket message too large");
    }
  }
  // One frame one byte over is refused from its header alone, before any
  // payload is read (none is there to read).
  Mem m;
  std::string head = serverFrame(OpText, "", true);
  // A second byte of 127 has the mask bit clear and says that a 64-bit length follows.
  head[1] = 127;
  // Appends the length in network order, highest byte first. For 16 MiB + 1, which is 0x1000001,
  // the bytes are 00 00 00 00 01 00 00 01.
  for (int s = 56; s >= 0; s -= 8) head += char(((max + 1) >> s) & 0xff);
  m.feed(head);
  auto msg = m.ws->readMessage();
  ASSERT_FALSE(msg.ok());
  EXPECT_EQ(msg.error().message(), "obs: websocket message too large");
}

TEST(WebSocketRead, PingBetweenFragmentsIsAnsweredAndMessageStaysWhole) {
  Mem m;
  // Control frames may arrive between the fragments of a message, so the ping must be answered
  // without ending or altering the text gathered so far.
  m.feed(serverFrame(OpText, "Hel", false) + serverFrame(OpPing, "p1") + serverFrame(OpContinuation, "lo ", false));
  m.feed(serverFrame(OpPong, "ignored") + serverFrame(OpContinuation, "world", true));
  auto msg = m.ws->readMessage();
  ASSERT_TRUE(msg.ok()) << msg.error().message();
  EXPECT_EQ(*msg, "Hello world");
  auto w = m.written();
  // One frame only: the ping gets its pong, while the unsolicited pong from the server gets no
  // reply.
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].opcode, OpPong);
  EXPECT_TRUE(w[0].masked);
  EXPECT_EQ(w[0].payload, "p1");
}

TEST(WebSocketRead, FramesAndFailures) {
  const char key[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;       // message, when it succeeds
    std::string wantError;  // else the error text
    // The first two payload bytes, high byte first: 0x0f 0xa9 is 15 * 256 + 169 = 4009. It stays 0
    // when no close arrives or its payload is shorter than two bytes.
    int closeCode;
    bool echoesClose;
  } cases[] = {
      {"binary is handed up like text", serverFrame(OpBinary, std::string("\x00\xff", 2)), std::string("\x00\xff", 2), "", 0, false},
      {"a masked frame is unmasked", serverFrame(OpText, "masked", true, key), "masked", "", 0, false},
      {"close with a code", serverFrame(OpClose, "\x0f\xa9" "bye"), "", "EOF", 4009, true},
      {"close without payload", serverFrame(OpClose, ""), "", "EOF", 0, true},
      {"close with one byte", serverFrame(OpClose, "x"), "", "EOF", 0, true},
      {"unknown opcode 3", serverFrame(3, "x"), "", "obs: unknown websocket opcode 3", 0, false},
      {"unknown opcode 11", serverFrame(11, "x"), "", "obs: unknown websocket opcode 11", 0, false},
      {"new message inside a fragmented one", serverFrame(OpText, "a", false) + serverFrame(OpText, "b"), "",
       "obs: new message inside a fragmented one", 0, false},
      {"continuation without a start", serverFrame(OpContinuation, "a"), "", "obs: continuation without a start", 0, false},
      {"stream ends inside a frame", serverFrame(OpText, "truncated").substr(0, 5), "", "unexpected EOF", 0, false},
      {"stream ends before a frame", "", "", "EOF", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mem m;
    // With no bytes at all, no chunk is queued, so the stream ends at once. That is a plain EOF
    // between frames, unlike the "unexpected EOF" of a frame cut short.
    if (!c.bytes.empty()) m.feed(c.bytes);
    auto msg = m.ws->readMessage();
    if (c.wantError.empty()) {
      ASSERT_TRUE(msg.ok()) << msg.error().message();
      EXPECT_EQ(*msg, c.want);
    } else {
      ASSERT_FALSE(msg.ok());
      EXPECT_EQ(msg.error().message(), c.wantError);
    }
    EXPECT_EQ(m.ws->closeCode(), c.closeCode);
    auto w = m.written();
    if (c.echoesClose) {
      ASSERT_EQ(w.size(), 1u);
      EXPECT_EQ(w[0].opcode, OpClose);
      // The echo repeats the close payload whole, including a reason text or a lone byte that is
      // no valid code.
      EXPECT_EQ(w[0].payload, parseFrames(c.bytes)[0].payload);
    } else {
      // Protocol errors and broken streams are reported to the caller only; nothing is sent to the
      // peer.
      EXPECT_TRUE(w.empty());
    }
  }
}

TEST(WebSocketRead, CloseCodeIsKeptAcrossALaterCodelessClose) {
  Mem m;
  // 0x03 0xe8 is 3 * 256 + 232 = 1000, a normal closure.
  m.feed(serverFrame(OpClose, "\x03\xe8"));
  m.feed(serverFrame(OpClose, ""));
  EXPECT_FALSE(m.ws->readMessage().ok());
  EXPECT_EQ(m.ws->closeCode(), 1000);
  // This read consumes the second close frame, which has no code and must not reset the stored
  // 1000 to 0.
  EXPECT_FALSE(m.ws->readMessage().ok());
  EXPECT_EQ(m.ws->closeCode(), 1000);
}

TEST(WebSocketClose, SendsNormalCloseAndClosesConnection) {
  Mem m;
  EXPECT_TRUE(m.ws->close());
  auto w = m.written();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].opcode, OpClose);
  EXPECT_EQ(w[0].payload, std::string("\x03\xe8", 2));
  EXPECT_TRUE(m.s->closed);
  EXPECT_FALSE(m.ws->writeText("after").ok());
}

// Handshakes against a real socket: the server decides what it answers.
TEST(WebSocketHandshake, Replies) {
  auto accept101 = [](testkit::Peer& p, const std::string& headers) {
    (void)p.readHead();
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + headers + "\r\n";
  };
  // Uses the key from the client's request, so the cases call it only after accept101 has read the
  // request head.
  auto rightAccept = [](testkit::Peer& p) { return acceptKey(p.key); };
  struct Case {
    const char* name;
    std::function<std::string(testkit::Peer&)> reply;  // bytes sent back in one write
    std::string wantError;
    std::string wantFirstMessage;
  };
  std::vector<Case> cases = {
      {"accepted, with the first frame in the same packet",
       [&](testkit::Peer& p) {
         std::string r = accept101(p, "");
         // The reply ends with the blank line that closes the head. Inserting two characters
         // before the end puts the headers after the last one and ahead of that blank line.
         r.insert(r.size() - 2, "Sec-WebSocket-Accept: " + rightAccept(p) + "\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n");
         // The frame travels right behind the head, so bytes the handshake reads past the blank
         // line must be kept for readMessage.
         return r + serverFrame(OpText, "first");
       },
       "", "first"},
      {"header names in any case",
       [&](testkit::Peer& p) {
         std::string r = accept101(p, "");
         r.insert(r.size() - 2, "sec-websocket-accept: " + rightAccept(p) + "\r\nSEC-WEBSOCKET-PROTOCOL: obswebsocket.json\r\n");
         return r + serverFrame(OpText, "ok");
       },
       "", "ok"},
      {"plain HTTP 200",
       [&](testkit::Peer& p) {
         (void)p.readHead();
         return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
       },
       "obs: websocket upgrade refused (HTTP 200)", ""},
      {"wrong accept key",
       [&](testkit::Peer& p) {
         // This accept value belongs to the standard's sample key, not to the key the client sent.
         std::string r = accept101(p, "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n");
         return r;
       },
       "obs: websocket accept key mismatch", ""},
      {"no subprotocol",
       [&](testkit::Peer& p) {
         std::string r = accept101(p, "");
         r.insert(r.size() - 2, "Sec-WebSocket-Accept: " + rightAccept(p) + "\r\n");
         return r;
       },
       "obs: server did not agree on subprotocol \"obswebsocket.json\"", ""},
      {"subprotocol differing only in case",
       [&](testkit::Peer& p) {
         std::string r = accept101(p, "");
         // Header names are matched in any case, but the subprotocol value must match exactly.
         r.insert(r.size() - 2, "Sec-WebSocket-Accept: " + rightAccept(p) + "\r\nSec-WebSocket-Protocol: OBSWebSocket.JSON\r\n");
         return r;
       },
       "obs: server did not agree on subprotocol \"obswebsocket.json\"", ""},
      {"not HTTP at all",
       [&](testkit::Peer& p) {
         (void)p.readHead();
         return std::string("SSH-2.0-OpenSSH\r\n\r\n");
       },
       "obs: malformed HTTP response \"SSH-2.0-OpenSSH\"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the server, whose handler writes to it by reference, so it outlives the
    // server.
    std::string head;
    testkit::FakeServer srv([&](testkit::Peer& p) {
      std::string r = c.reply(p);
      // Stored before the reply goes out, so it is filled in by the time the client has its first
      // message.
      head = p.requestHead;
      p.writeRaw(r);
      (void)p.readFrame();  // hold the connection until the client is done
    });
    auto conn = dialTCP(base::Context::background().withTimeout(std::chrono::seconds(5)), "127.0.0.1", srv.port());
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    std::string host = hostPort("127.0.0.1", srv.port());
    auto ws = WsConn::clientHandshake(std::move(*conn), host, "obswebsocket.json");
    if (!c.wantError.empty()) {
      ASSERT_FALSE(ws.ok());
      EXPECT_EQ(ws.error().message(), c.wantError);
      continue;
    }
    ASSERT_TRUE(ws.ok()) << ws.error().message();
    auto msg = (*ws)->readMessage();
    ASSERT_TRUE(msg.ok()) << msg.error().message();
    EXPECT_EQ(*msg, c.wantFirstMessage);
    (void)(*ws)->close();
    // The request is sent exactly in this form.
    ASSERT_FALSE(head.empty());
    std::string want = "GET / HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    // The key's value is not compared here; the request is checked up to it, and then from the
    // version header to the end.
    EXPECT_EQ(head.substr(0, want.size()), want);
    EXPECT_NE(head.find("\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: obswebsocket.json\r\n\r\n"), std::string::npos);
  }
}

TEST(TcpDial, RefusesPortsOutsideTheRangeAndHonoursCancel) {
  for (int port : {0, -1, 65536, 70000}) {
    SCOPED_TRACE(port);
    auto c = dialTCP(base::Context::background(), "127.0.0.1", port);
    ASSERT_FALSE(c.ok());
    EXPECT_TRUE(c.error().is(ErrInvalid));
    EXPECT_EQ(c.error().message(), "obs: port " + std::to_string(port) + " is outside 1..65535");
  }
  auto [ctx, cancel] = base::Context::background().withCancel();
  // Cancelled before the dial starts, so the result does not depend on anything listening on port
  // 4455.
  cancel();
  auto c = dialTCP(ctx, "127.0.0.1", 4455);
  ASSERT_FALSE(c.ok());
  EXPECT_TRUE(c.error().is(base::ErrCanceled));
}

TEST(TcpConn, DeadlineInThePastAndCloseWakeABlockedRead) {
  // The handler only waits for a frame and sends nothing, so the client's read has no data to
  // return and must be woken locally.
  testkit::FakeServer srv([](testkit::Peer& p) { (void)p.readFrame(); });
  for (bool useClose : {false, true}) {
    SCOPED_TRACE(useClose ? "close" : "deadline");
    auto c = dialTCP(base::Context::background(), "127.0.0.1", srv.port());
    ASSERT_TRUE(c.ok());
    Conn* conn = c->get();
    std::thread t([&] {
      // Gives the main thread time to block in read first; otherwise the wake-up of a waiting read
      // would not be exercised.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (useClose) {
        (void)conn->close();
      } else {
        conn->setDeadline(Conn::TimePoint::min());
      }
    });
    char buf[8];
    auto r = conn->read(buf, sizeof buf);
    // Joined before the assertions: a failing ASSERT returns at once, and destroying a thread that
    // is still joinable terminates the program.
    t.join();
    ASSERT_FALSE(r.ok());
    // The two ways of waking must stay distinguishable: closing gives ErrNetClosed, an expired
    // deadline gives ErrTimeout.
    EXPECT_TRUE(r.error().is(useClose ? ErrNetClosed : ErrTimeout)) << r.error().message();
  }
}

}  // namespace
}  // namespace quarro::obs
