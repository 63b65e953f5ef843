/*
 * Decides how a reply of known size is sent: whole, as one byte range, or not at all because a
 * condition in the request failed. prepareContent tests the dates first, then If-Range, and only
 * then parses the Range header, since each step can make the later ones pointless. When it returns
 * a Span, the status and length are set and the caller still has to send those bytes; when it
 * returns nothing, the reply is already decided. The date helpers work in whole Unix seconds and
 * UTC.
 */
#include "server/content.h"

#include <ctime>
#include <vector>

#include "server/reply.h"

namespace quarro::server {

namespace {

// Digits only, so a sign or an inner blank fails. The cap of 18 digits keeps the largest value,
// 999999999999999999, inside int64_t, so the loop needs no overflow check. out is written on
// success only.
bool parseInt(std::string_view s, int64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

enum class RangeResult { None, One, Many, Invalid, NoOverlap };

// Writes out only for One; with any other result the caller's span stays as it was. A malformed
// part makes the whole header Invalid, even after good parts.
RangeResult parseRange(std::string_view h, int64_t size, Span& out) {
  if (h.empty()) return RangeResult::None;
  if (h.substr(0, 6) != "bytes=") return RangeResult::Invalid;
  h.remove_prefix(6);
  std::vector<Span> spans;
  bool any = false;
  while (true) {
    size_t comma = h.find(',');
    std::string_view part = trim(h.substr(0, comma));
    if (!part.empty()) {
      any = true;
      size_t dash = part.find('-');
      if (dash == std::string_view::npos) return RangeResult::Invalid;
      std::string_view a = trim(part.substr(0, dash)), b = trim(part.substr(dash + 1));
      Span s;
      if (a.empty()) {
        // The last b bytes.
        int64_t n;
        if (!parseInt(b, n)) return RangeResult::Invalid;
        // A suffix longer than the content means all of it: "bytes=-500" of 200 bytes gives offset
        // 0, length 200.
        if (n > size) n = size;
        s.offset = size - n;
        s.length = n;
        if (n == 0) continue;
      } else {
        int64_t first;
        if (!parseInt(a, first)) return RangeResult::Invalid;
        // Only this part is dropped, the others still count: "bytes=0-9,5000-" of 1000 bytes ends
        // as One with the first ten bytes.
        if (first >= size) {
          if (comma == std::string_view::npos) break;
          h.remove_prefix(comma + 1);
          continue;  // does not overlap
        }
        // Both ends are inclusive and an open or too large end stops at the last byte. Of 1000
        // bytes, "bytes=100-" gives length 900 and "bytes=900-2000" gives 999 - 900 + 1 = 100.
        int64_t last = size - 1;
        if (!b.empty()) {
          if (!parseInt(b, last) || last < first) return RangeResult::Invalid;
          if (last >= size) last = size - 1;
        }
        s.offset = first;
        s.length = last - first + 1;
      }
      spans.push_back(s);
    }
    if (comma == std::string_view::npos) break;
    h.remove_prefix(comma + 1);
  }
  if (!any) return RangeResult::Invalid;
  if (spans.empty()) return RangeResult::NoOverlap;
  if (spans.size() > 1) return RangeResult::Many;
  out = spans[0];
  return RangeResult::One;
}

}  // namespace

std::string httpDate(int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<int64_t> parseHTTPDate(std::string_view text) {
  std::string s(trim(text));
  for (const char* f : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), f, &tm);
    // A format counts only if it consumed the whole text; trailing characters send the loop on to
    // the next one. timegm reads the fields as UTC, where mktime would apply the local time zone.
    if (end && *end == '\0') return int64_t(timegm(&tm));
  }
  return std::nullopt;
}

std::optional<Span> prepareContent(Response& w, const Request& r, int64_t size, int64_t mtime) {
  bool getOrHead = r.method == "GET" || r.method == "HEAD";
  if (mtime > 0) {
    w.header().set("Last-Modified", httpDate(mtime));
    if (auto ius = parseHTTPDate(r.header("If-Unmodified-Since")); ius && mtime > *ius) {
      w.writeHeader(412);
      return std::nullopt;
    }
    // If-None-Match takes precedence over the date, so its mere presence turns this check off,
    // although no tag is compared.
    if (getOrHead && !r.headers.has("If-None-Match")) {
      if (auto ims = parseHTTPDate(r.header("If-Modified-Since")); ims && mtime <= *ims) {
        w.header().remove("Content-Type");
        w.header().remove("Content-Length");
        w.writeHeader(304);
        return std::nullopt;
      }
    }
  }
  w.header().set("Accept-Ranges", "bytes");
  std::string range = getOrHead ? r.header("Range") : std::string();
  if (!range.empty() && r.headers.has("If-Range")) {
    // Only a date can match here (there are no entity tags).
    auto d = parseHTTPDate(r.header("If-Range"));
    // The date must equal mtime exactly. Otherwise the client's partial copy may be of other
    // content, so the range is dropped and the whole is sent with 200.
    if (!d || mtime <= 0 || *d != mtime) range.clear();
  }
  Span span{0, size};
  switch (parseRange(range, size, span)) {
    case RangeResult::None:
    case RangeResult::Many:  // several ranges: the whole content answers them all
      span = {0, size};
      w.writeHeader(200);
      break;
    case RangeResult::One:
      // The header names the last byte, not the length: offset 0 and length 100 of 1000 give
      // "bytes 0-99/1000".
      w.header().set("Content-Range",
                     "bytes " + std::to_string(span.offset) + "-" + std::to_string(span.offset + span.length - 1) + "/" +
                         std::to_string(size));
      w.writeHeader(206);
      break;
    case RangeResult::Invalid:
    case RangeResult::NoOverlap:
      w.header().set("Content-Range", "bytes */" + std::to_string(size));
      w.header().remove("Content-Security-Policy");
      writeError(w, 416, "invalid range: failed to overlap");
      return std::nullopt;
  }
  w.header().set("Content-Length", std::to_string(span.length));
  return span;
}

}  // namespace quarro::server
