#pragma once
// The request body as the upload saver reads it: straight from the
// connection, counted against the route's limit, never held whole.
#include <cstdint>

#include "server/http.h"
#include "sponsor/asset.h"

namespace quarro::server {

class BodyReader final : public sponsor::Reader {
 public:
  BodyReader(Request& r, int64_t limit) : r_(r), limit_(limit < 0 ? 0 : limit) {}
  base::Result<size_t> read(char* buf, size_t n) override { return r_.readSome(buf, n, limit_); }

 private:
  Request& r_;
  int64_t limit_;
};

}  // namespace quarro::server
