#pragma once
// A small blocking HTTP/1.1 client for tests and benchmarks: one connection,
// kept alive between requests, to a loopback address (or one inside a
// network namespace the test made). It also speaks raw bytes, so tests can
// send what no well-behaved client would.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quarro::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;  // same as test_support.h

struct Reply {
  int status = 0;
  Fields headers;
  std::string body;
  std::vector<int> interim;  // 1xx statuses that came before the reply
  // The first value of a header (any case), "" when absent.
  std::string header(std::string_view name) const;
  bool has(std::string_view name) const;
};

class HttpClient {
 public:
  // host: an IP literal ("127.0.0.1", "::1", "10.0.0.1").
  HttpClient(std::string host, int port);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Opens the connection now (request() also does it when none is open). The
  // socket belongs to the calling thread's network namespace.
  base::Status connect();
  void close();
  bool connected() const { return fd_ >= 0; }

  // One request; adds Host and, with a body or for POST/PUT, Content-Length.
  // Reconnects first when the server closed the last connection.
  base::Result<Reply> request(std::string_view method, std::string_view target, std::string_view body = {},
                              const Fields& headers = {});
  base::Result<Reply> get(std::string_view target, const Fields& headers = {}) {
    return request("GET", target, {}, headers);
  }
  base::Result<Reply> post(std::string_view target, std::string_view body, const Fields& headers = {}) {
    return request("POST", target, body, headers);
  }

  // Raw bytes on the connection (connecting first when needed).
  base::Status sendRaw(std::string_view bytes);
  // Reads one whole reply (skipping 1xx ones into `interim`). headOnly: a
  // reply to HEAD, which has no body.
  base::Result<Reply> readReply(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool headOnly = false);
  // Reads the status line and headers only; a chunked body then comes with readChunk.
  base::Result<Reply> readHead(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The data of the next chunk of a chunked body ("" at its end).
  base::Result<std::string> readChunk(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Whatever bytes arrive within the time (at least one read), unparsed.
  base::Result<std::string> readAvailable(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when the server closes the connection within the time (bytes that
  // arrive meanwhile are dropped).
  bool closedWithin(std::chrono::milliseconds timeout);
  int fd() const { return fd_; }

 private:
  base::Status fill(std::chrono::steady_clock::time_point deadline);
  base::Result<std::string> readLine(std::chrono::steady_clock::time_point deadline);
  base::Result<std::string> readExactly(size_t n, std::chrono::steady_clock::time_point deadline);

  std::string host_;
  int port_;
  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

}  // namespace quarro::testing
