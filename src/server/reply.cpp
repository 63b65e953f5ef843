/*
 * Turns what a route produced into an HTTP reply and reads the JSON body a route was sent. Errors
 * go through fail, which picks a status and hands the message to writeError; JSON values are
 * dumped to text and leave through writeJSONText. The decode functions answer a bad body
 * themselves, so after false the caller must return without writing again. Stored files take their
 * own path: serveAsset checks the name, opens the file, sets the headers, then streams the span
 * that prepareContent returns. Replies follow one order: headers, status, body.
 */
#include "server/reply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "server/content.h"
#include "sport/state.h"

namespace quarro::server {

void writeError(Response& w, int status, std::string_view message) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  std::string body(message);
  body += '\n';
  w.write(body);
}

void notFound(Response& w) { writeError(w, 404, "404 page not found"); }

// Takes the text on trust as JSON: it is escaped, not parsed. Escaping here covers both values
// dumped by writeJSON and text encoded elsewhere.
void writeJSONText(Response& w, int status, std::string_view encoded) {
  w.header().set("Content-Type", "application/json");
  w.writeHeader(status);
  std::string body = base::escapeHTMLInJSON(encoded);
  body += '\n';
  w.write(body);
}

void writeJSON(Response& w, int status, const base::Json& value) { writeJSONText(w, status, base::dumpJSON(value)); }

// Finds where the value ends without validating it. Brackets are counted outside strings, so
// {"a":"}"} x gives 9: the brace in the string is passed over. The kinds of bracket are not
// matched, so [} gives 2 and is left to the parser.
size_t firstJSONValueEnd(std::string_view t) {
  size_t i = 0;
  auto ws = [&](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < t.size() && ws(t[i])) ++i;
  if (i == t.size()) return std::string_view::npos;
  char c = t[i];
  if (c == '{' || c == '[' || c == '"') {
    int depth = 0;
    bool inString = false;
    for (; i < t.size(); ++i) {
      char ch = t[i];
      if (inString) {
        if (ch == '\\') {
          // Steps over the escaped character, so that \" does not end the string. A backslash at
          // the very end runs the loop out, which gives npos.
          ++i;
        } else if (ch == '"') {
          inString = false;
          // Depth 0 means the string is itself the whole value: "ab" 1 gives 4. Inside an object
          // or array the scan goes on.
          if (depth == 0) return i + 1;
        }
        continue;
      }
      if (ch == '"') {
        inString = true;
      } else if (ch == '{' || ch == '[') {
        ++depth;
      } else if (ch == '}' || ch == ']') {
        if (--depth <= 0) return depth == 0 ? i + 1 : std::string_view::npos;
      }
    }
    return std::string_view::npos;
  }
  // A number, true, false or null: up to the next delimiter.
  while (i < t.size() && !ws(t[i]) && t[i] != ',' && t[i] != '{' && t[i] != '}' && t[i] != '[' && t[i] != ']' &&
         t[i] != '"')
    ++i;
  // The token is not checked here: 12,3 gives 2 and nope gives 4, for the parser to judge.
  return i;
}

bool decode(Response& w, Request& r, int64_t limit, base::Json& out) {
  auto body = r.readBody(limit);
  if (body.ok()) {
    size_t end = firstJSONValueEnd(*body);
    if (end != std::string_view::npos) {
      auto j = base::parseJSON(std::string_view(*body).substr(0, end));
      if (j.ok()) {
        out = std::move(*j);
        return true;
      }
    }
  }
  // The reader's own error is dropped, so a body over its limit gets 400 here, not the 413 that
  // failStatus has for ErrBodyTooLarge.
  fail(w, badJSON());
  return false;
}

bool decodeObject(Response& w, Request& r, int64_t limit, base::Json& out) {
  if (!decode(w, r, limit, out)) return false;
  // By now out already holds the parsed value, so a body of [1] changes it even though the answer
  // is false.
  if (!out.is_object()) {
    fail(w, badJSON());
    return false;
  }
  return true;
}

// Absent, null and wrong type all leave out untouched, so a value it held before the call stays.
bool optionalString(const base::Json& j, const char* key, std::optional<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

base::Error badRequest(std::string_view text) { return base::Error::plain(ErrBadRequest, std::string(text)); }

base::Error badJSON() { return badRequest("bad json"); }

base::Error invalidRequest(std::string_view text) { return base::Error::plain(base::ErrInvalid, std::string(text)); }

// The first matching test wins, so the order matters for an error that answers to more than one
// kind.
int failStatus(const base::Error& e) {
  if (e.is(base::ErrNotFound)) return 404;
  if (e.is(base::ErrInvalid) || e.is(sport::ErrInvalidCommand) || e.is(sport::ErrMatchOver)) return 422;
  if (e.is(base::ErrTooLarge) || e.is(ErrBodyTooLarge)) return 413;
  if (e.is(base::ErrConflict)) return 409;
  if (e.is(ErrBadRequest)) return 400;
  if (e.is(ErrUnauthorized)) return 401;
  if (e.is(ErrForbidden)) return 403;
  return 500;
}

void fail(Response& w, const base::Error& e) { writeError(w, failStatus(e), e.message()); }

// The list is tried in order and kAnyKind matches at once, so entries after it are never reached.
// With kCommandRefusals a conflict is answered 422 instead of 409.
void fail(Response& w, const base::Error& e, std::span<const Refusal> own) {
  for (const Refusal& r : own) {
    if (r.kind == kAnyKind || e.is(r.kind)) return writeError(w, r.status, r.text.empty() ? e.message() : r.text);
  }
  fail(w, e);
}

// Takes what follows the last dot, in lower case: clip.MP4 gives video/mp4. A name ending in a dot
// matches nothing.
std::string contentTypeByExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = base::toLower(name.substr(dot + 1));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
  };
  for (auto& [e, t] : kTypes)
    if (ext == e) return t;
  return {};
}

namespace {

// Closes its descriptor on every way out of the scope; a failed open (-1) is held but not closed.
// Keep one object per descriptor, since each closes what it holds.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool isMedia(std::string_view type) {
  return base::startsWith(type, "image/") || base::startsWith(type, "video/") || base::startsWith(type, "audio/");
}

}  // namespace

void serveAsset(Response& w, Request& r, const std::filesystem::path& folder,
                const std::function<bool(std::string_view)>& nameOK,
                const std::function<std::string(std::string_view)>& contentType) {
  std::string name = r.pathValue("file");
  // The slash and dot checks hold whatever nameOK accepts. They keep the path a direct entry of
  // folder; an absolute name would replace folder when joined. An empty name opens the folder
  // itself and falls to the regular file test below.
  if (!nameOK(name) || name.find('/') != std::string::npos || name == "." || name == "..") return notFound(w);
  FileCloser f(::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // Asks the open descriptor, not the path, so size and time belong to the file being read even if
  // the name is replaced meanwhile.
  if (f.get() < 0 || ::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound(w);

  std::string type = contentType(name);
  w.header().set("Content-Type", type);
  w.header().set("X-Content-Type-Options", "nosniff");
  // An unknown type ("") is not media either, so it gets the policy too.
  if (!isMedia(type)) w.header().set("Content-Security-Policy", "default-src 'none'; sandbox");
  // Caches may keep a copy but must revalidate it before reuse, which the modification time passed
  // below makes possible.
  w.header().set("Cache-Control", "no-cache");
  auto span = prepareContent(w, r, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec));
  if (!span || r.method == "HEAD") return;

  // Large clips go out piece by piece where the connection can stream.
  std::string buf;
  int64_t off = span->offset, left = span->length;
  while (left > 0) {
    size_t n = size_t(std::min<int64_t>(left, 256 * 1024));
    buf.resize(n);
    // Reads at an explicit offset and advances by what arrived, so a short read just means another
    // turn. A span of 600 KiB goes out as 256, 256 and 88 when reads are full.
    ssize_t got = ::pread(f.get(), buf.data(), n, off);
    if (got <= 0) break;  // the file shrank: the client sees a short body
    if (!w.write(std::string_view(buf.data(), size_t(got)))) return;
    off += got;
    left -= got;
    if (w.canFlush() && !w.flush()) return;
    // Checked after each piece, so a request that has ended stops the reading early instead of
    // running through the rest of the file.
    if (r.context().done()) return;
  }
}

}  // namespace quarro::server
