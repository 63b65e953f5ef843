#pragma once
// The route table: patterns of an optional method and a path, where {name}
// takes one path segment, {name...} the rest, and a trailing slash the whole
// subtree. Of the patterns that match a request the more specific one wins:
// a literal segment over {name}, {name} over the rest, an exact path over a
// subtree, a pattern with a method over one without. A GET pattern also
// takes HEAD. A method that no pattern of the path has is simply no match.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace quarro::server {

class Routes {
 public:
  // Registers a pattern such as "GET /api/state", "/assets/" or
  // "GET /s/{token}". A pattern registered twice is a programming error.
  void handle(std::string_view pattern, Handler h, Run run = Run::Worker);
  // Wraps every handler registered so far.
  void wrap(const std::function<Handler(Handler)>& wrapper);
  // The handler for the request with its path values set, or none.
  std::optional<Target> match(Request& r) const;
  size_t size() const { return routes_.size(); }

 private:
  struct Segment {
    enum Kind { Literal, One, Rest } kind;
    std::string text;  // literal text or the value's name
  };
  struct Route {
    std::string pattern;
    std::string method;  // empty: any method
    std::vector<Segment> segments;
    bool subtree = false;
    Target target;
  };
  std::vector<Route> routes_;
};

// The path with "." and ".." segments resolved and repeated slashes folded,
// always starting with "/" (a trailing slash is kept).
std::string cleanPath(std::string_view path);

}  // namespace quarro::server
