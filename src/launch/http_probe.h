#pragma once
// A tiny blocking HTTP/1.1 client for loopback probes (the running-instance
// probe, the window's quit request, the self-test). Not for the network at
// large: no TLS, no redirects.
#include <chrono>
#include <string>

#include "base/error.h"

namespace quarro::launch {

struct HttpReply {
  int status = 0;
  std::string body;
};

// One request with "Connection: close"; the whole exchange must finish within
// the limit. The body read stops at maxBody bytes (an error past it).
base::Result<HttpReply> httpRequest(const std::string& method, const std::string& host, const std::string& port,
                                    const std::string& path, std::chrono::milliseconds limit,
                                    size_t maxBody = 1 << 20, const std::string& body = {});

}  // namespace quarro::launch
