#pragma once
// A small WebSocket server on loopback for what real OBS never sends:
// each accepted connection runs the test's script on its own thread. A peer
// whose first byte is not 'G' (no HTTP request) gets a raw echo of
// length-prefixed messages instead, for comparing against plain TCP.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarro::obs::testkit {

using Json = nlohmann::ordered_json;

class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  struct Frame {
    bool fin = false;
    int opcode = 0;
    std::string payload;
  };

  // The request head up to its blank line; its Sec-WebSocket-Key is kept.
  std::optional<std::string> readHead();
  std::string key;
  std::string requestHead;

  bool writeRaw(std::string_view bytes);
  // 101 with the right accept value and the given protocol header ("" leaves it out).
  bool accept(std::string_view protocol = "obswebsocket.json");
  std::optional<Frame> readFrame();
  bool writeFrame(int opcode, std::string_view payload, bool fin = true);
  // The next text message's payload (no fragments from clients); nullopt at a
  // close frame or the end of the stream.
  std::optional<std::string> readText();
  bool sendJSON(const Json& j);
  bool sendClose(int code);
  void shutdown();

 private:
  bool readN(char* dst, size_t n);
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
};

class FakeServer {
 public:
  explicit FakeServer(std::function<void(Peer&)> script);
  ~FakeServer();
  int port() const { return port_; }
  int connections() const { return accepted_.load(); }

 private:
  void acceptLoop();
  void rawEcho(int fd);
  std::function<void(Peer&)> script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
};

// Plays obs-websocket: Hello (with authentication when a password is set),
// checks Identify (close 4009 on a wrong password), Identified, then
// answers requests through handle until the client goes away.
struct ObsScript {
  std::string password;
  std::string version = "5.1.0";
  // Returns the reply's d for a request's d; null means "not answered".
  std::function<Json(const Json& request)> handle;
  // Called with each Identify's d (for checks on what was sent).
  std::function<void(const Json& identify)> onIdentify;
  // Ends the stream right after Identify without any close frame.
  bool dropAfterIdentify = false;
  // When set, answers each request message's raw text with a raw reply
  // text, unparsed (a server that costs next to nothing, for benchmarks).
  std::function<std::string(const std::string& message)> handleRaw;
  // Runs after Identified, before requests are served (e.g. to push events).
  std::function<void(Peer&)> afterIdentified;
};
void playObs(Peer& p, const ObsScript& s);
// A success reply's d for a request's d.
Json okReply(const Json& request, Json responseData = nullptr);
Json failReply(const Json& request, int code, std::string comment = "");

// A raw client for the echo side: sends 4-byte length + payload and reads
// the same back.
class RawEchoClient {
 public:
  explicit RawEchoClient(int port);
  ~RawEchoClient();
  bool roundTrip(const std::string& payload, std::string& back);

 private:
  int fd_ = -1;
};

}  // namespace quarro::obs::testkit
