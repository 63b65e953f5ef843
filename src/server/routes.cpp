/*
 * Parses route patterns into a table and picks, for each request, the route that fits its cleaned
 * path best. handle appends one parsed route to routes_; match walks the whole table, ranks the
 * patterns that fit and sets path values for the winner alone. Patterns and request paths are both
 * cut by splitSegments, so a trailing slash shows as a last empty segment on either side. Nothing
 * here locks routes_, so handle and wrap must be done before other threads call match.
 */
#include "server/routes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <stdexcept>

namespace quarro::server {

namespace {

// Returns at least one segment: "/" gives a single empty one, "/a/" gives "a" and an empty one.
// The views point into path's text, which must outlive them.
std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// How specific a matching pattern is, compared in order (a literal segment
// 3, {name} 2, the rest 1; then exact 1 or subtree 0; then method 1 or 0).
// Kept inline: every request ranks every pattern of its method.
struct Rank {
  std::array<uint8_t, 40> v{};
  size_t n = 0;
  void push(uint8_t x) {
    // Values past the 40th are dropped, so patterns that differ only beyond them tie.
    if (n < v.size()) v[n++] = x;
  }
  bool above(const Rank& o) const {
    return std::lexicographical_compare(o.v.begin(), o.v.begin() + long(o.n), v.begin(), v.begin() + long(n));
  }
};

}  // namespace

// For example "/a//b/../c/." becomes "/a/c/": a final ".", ".." or empty segment leaves a trailing
// slash. A ".." with nothing kept before it is ignored.
std::string cleanPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return cleanPath("/" + std::string(path));
  std::vector<std::string_view> kept;
  auto segs = splitSegments(path);
  bool trailing = false;
  for (size_t i = 0; i < segs.size(); ++i) {
    auto s = segs[i];
    bool last = i + 1 == segs.size();
    if (s == "..") {
      if (!kept.empty()) kept.pop_back();
      trailing = last;
    } else if (s == "." || s.empty()) {
      trailing = last;
    } else {
      kept.push_back(s);
      trailing = false;
    }
  }
  std::string out;
  for (auto s : kept) {
    out += '/';
    out += s;
  }
  if (out.empty() || trailing) out += '/';
  return out;
}

void Routes::handle(std::string_view pattern, Handler h, Run run) {
  Route r;
  r.pattern = std::string(pattern);
  size_t sp = pattern.find(' ');
  std::string_view path = pattern;
  if (sp != std::string_view::npos) {
    r.method = std::string(pattern.substr(0, sp));
    path = pattern.substr(sp + 1);
  }
  if (path.empty() || path[0] != '/') throw std::invalid_argument("route pattern without a path: " + r.pattern);
  auto segs = splitSegments(path);
  // The pattern "/" is left with no segments, only the subtree flag, and so fits every path.
  if (segs.back().empty()) {
    r.subtree = true;
    segs.pop_back();
  }
  for (auto s : segs) {
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
      std::string_view name = s.substr(1, s.size() - 2);
      if (name.size() > 3 && name.substr(name.size() - 3) == "...") {
        r.segments.push_back({Segment::Rest, std::string(name.substr(0, name.size() - 3))});
      } else {
        r.segments.push_back({Segment::One, std::string(name)});
      }
    } else {
      r.segments.push_back({Segment::Literal, std::string(s)});
    }
  }
  // Compares the text only: "/a/{x}" and "/a/{y}" can both be registered, and match then keeps the
  // earlier.
  for (auto& other : routes_)
    if (other.pattern == r.pattern) throw std::invalid_argument("route registered twice: " + r.pattern);
  r.target = Target{std::move(h), run};
  routes_.push_back(std::move(r));
}

void Routes::wrap(const std::function<Handler(Handler)>& wrapper) {
  for (auto& r : routes_) r.target.handler = wrapper(std::move(r.target.handler));
}

std::optional<Target> Routes::match(Request& req) const {
  std::string clean = cleanPath(req.path);
  auto raw = splitSegments(clean);
  std::vector<std::string> segs;
  segs.reserve(raw.size());
  bool escapesOK = true;
  // Unescaping follows splitting, so a slash it yields stays inside its segment. One bad escape
  // anywhere makes every literal comparison below fail.
  for (auto s : raw) {
    std::string u;
    if (!unescape(s, u, false)) escapesOK = false;
    segs.push_back(std::move(u));
  }

  const Route* best = nullptr;
  Rank bestRank;
  for (auto& r : routes_) {
    if (!r.method.empty() && r.method != req.method && !(r.method == "GET" && req.method == "HEAD")) continue;
    Rank rank;
    bool ok = true;
    size_t i = 0;
    bool rest = false;
    for (auto& s : r.segments) {
      if (s.kind == Segment::Rest) {
        rest = true;
        break;
      }
      if (i >= segs.size()) {
        ok = false;
        break;
      }
      if (s.kind == Segment::Literal) {
        if (!escapesOK || segs[i] != s.text) {
          ok = false;
          break;
        }
        rank.push(3);
      } else {
        rank.push(2);
      }
      ++i;
    }
    if (!ok) continue;
    if (rest || r.subtree) {
      if (!rest && i >= segs.size()) continue;  // a subtree needs something after its prefix
      // One value per remaining segment keeps ranks aligned: for "/a/b", "/a/{x}" gets 3, 2, 1 and
      // "/a/{r...}" gets 3, 1, 0, so the second value decides.
      for (; i < segs.size(); ++i) rank.push(1);
      rank.push(0);
    } else {
      if (i != segs.size()) continue;
      rank.push(1);
    }
    rank.push(r.method.empty() ? 0 : 1);
    // Strictly above, so on a tie the route registered first stays.
    if (!best || rank.above(bestRank)) {
      best = &r;
      bestRank = rank;
    }
  }
  if (!best) return std::nullopt;
  size_t i = 0;
  for (auto& s : best->segments) {
    if (s.kind == Segment::Rest) {
      // Stays empty when no segment is left: with "/a/{r...}", "/a" gives an empty value and
      // "/a/b/" gives "b/".
      std::string restValue;
      for (size_t j = i; j < segs.size(); ++j) {
        if (j > i) restValue += '/';
        restValue += segs[j];
      }
      req.setPathValue(s.text, restValue);
      break;
    }
    if (s.kind == Segment::One) req.setPathValue(s.text, segs[i]);
    ++i;
  }
  return best->target;
}

}  // namespace quarro::server
