#pragma once
// The routines every route uses to read a JSON body, answer with JSON or a
// plain-text error, map an error to a status and serve a stored media file.
// Includes the JSON library: for route files only.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "base/json.h"
#include "server/http.h"

namespace quarro::server {

// A plain-text reply: UTF-8 text type, "nosniff", the message and a line feed.
void writeError(Response& w, int status, std::string_view message);
// 404 "404 page not found".
void notFound(Response& w);

// "application/json", the status, the value with "<", ">" and "&" escaped,
// and a line feed. Never throws (invalid UTF-8 is replaced).
void writeJSON(Response& w, int status, const base::Json& value);
// The same for a value its owner already encoded as compact JSON.
void writeJSONText(Response& w, int status, std::string_view encoded);

// The server's own refusals of a request, whatever the route: one it cannot
// read (400), one without the right to ask (401), one it takes from no
// caller of this kind (403).
inline constexpr base::Kind ErrBadRequest{"bad request"};
inline constexpr base::Kind ErrUnauthorized{"unauthorized"};
inline constexpr base::Kind ErrForbidden{"forbidden"};
// ErrBadRequest with exactly this text.
base::Error badRequest(std::string_view text);
// "bad json": a body that is no JSON, is over its limit or is not of the
// route's shape.
base::Error badJSON();
// A request the route refuses as it stands: ErrInvalid with exactly this
// text, so 422.
base::Error invalidRequest(std::string_view text);

// The common mapping of error kinds to statuses: 404 for "not found"; 422
// for "invalid", "invalid command" and "match is over"; 413 for "too large"
// and a request body over its limit; 409 for "conflict"; 400, 401 and 403
// for the server's own refusals above; else 500.
int failStatus(const base::Error& e);
void fail(Response& w, const base::Error& e);
// A route's own answer to an error of one kind where it differs from the
// common mapping: that status, and text in place of the error's own when set.
struct Refusal {
  base::Kind kind;
  int status;
  std::string_view text = {};
};
// As a refusal's kind: every error the list has not named before it, for a
// feature whose failures all have one answer.
inline constexpr base::Kind kAnyKind{"*"};
// The first of the route's own refusals the error is, else the common mapping.
void fail(Response& w, const base::Error& e, std::span<const Refusal> own);
// The match's refusal of a command, whatever its kind (a rule of the sport,
// a tournament that will not take a result back): 422 with the match's
// text, which the pages show as it is.
inline constexpr Refusal kCommandRefusals[] = {{kAnyKind, 422}};

// Reads the body through a reader that fails after limit bytes and decodes
// its first JSON value (what follows it is not looked at). On any failure it
// answers 400 "bad json" and returns false.
bool decode(Response& w, Request& r, int64_t limit, base::Json& out);
// The same into a record: fromJson(const Json&, T&), found by argument-
// dependent lookup, must refuse a wrong type, a float for an integer and a
// null or non-object value (returning false or a failed Status).
template <class T>
bool decode(Response& w, Request& r, int64_t limit, T& target) {
  base::Json j;
  if (!decode(w, r, limit, j)) return false;
  if (!static_cast<bool>(fromJson(j, target))) {
    fail(w, badJSON());
    return false;
  }
  return true;
}
// The end of the first JSON value in text (after leading white space), or
// npos when no whole value is there.
size_t firstJSONValueEnd(std::string_view text);
// A JSON object body; anything else is answered 400 "bad json".
bool decodeObject(Response& w, Request& r, int64_t limit, base::Json& out);
// An optional text field: absent and null stay none; a wrong type is false.
bool optionalString(const base::Json& j, const char* key, std::optional<std::string>& out);

// A handler's result as its reply: the value with the route's status, or the
// error as fail maps it with the route's own refusals. A JSON value is sent
// as it is, any other as its package's JSON (toJSON, found by argument-
// dependent lookup).
template <class T>
void respond(Response& w, int status, const base::Result<T>& result, std::span<const Refusal> own = {}) {
  if (!result.ok()) return fail(w, result.error(), own);
  if constexpr (std::is_same_v<T, base::Json>) {
    writeJSON(w, status, *result);
  } else {
    writeJSON(w, status, toJSON(*result));
  }
}
// The same with the route's own encoding of the value: encode gives JSON, or
// the compact JSON text its owner already made (a std::string).
template <class T, class Encode>
void respond(Response& w, int status, const base::Result<T>& result, std::span<const Refusal> own, Encode encode) {
  if (!result.ok()) return fail(w, result.error(), own);
  auto body = encode(*result);
  if constexpr (std::is_same_v<decltype(body), std::string>) {
    writeJSONText(w, status, body);
  } else {
    writeJSON(w, status, body);
  }
}

// Serves the stored file named by the path value {file} from folder, with
// byte ranges and conditional requests on its modification time. A name the
// check refuses, a missing file or a folder is 404; a file whose type is not
// a picture, video or sound gets the sandbox policy.
void serveAsset(Response& w, Request& r, const std::filesystem::path& folder,
                const std::function<bool(std::string_view)>& nameOK,
                const std::function<std::string(std::string_view)>& contentType);

// The content type of a file name by its extension ("" when unknown).
std::string contentTypeByExtension(std::string_view name);

}  // namespace quarro::server
