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
    writeError(w, 400, "bad json");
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

// The common mapping of error kinds to statuses: 404 for "not found"; 422
// for "invalid", "invalid command" and "match is over"; 413 for "too large"
// and a request body over its limit; 409 for "conflict"; else 500. A route
// whose replies differ from it names its own refusals (below); the sponsor
// and picture routes still map their errors in a helper of their own.
int failStatus(const base::Error& e);
void fail(Response& w, const base::Error& e);
// A route's own answer to an error of one kind where it differs from the
// common mapping: that status, and text in place of the error's own when set.
struct Refusal {
  base::Kind kind;
  int status;
  std::string_view text = {};
};
// The first of the route's own refusals the error is, else the common mapping.
void fail(Response& w, const base::Error& e, std::span<const Refusal> own);
void respond(Response& w, int status, const base::Json& value, const base::Status& err);
// A handler's result as its reply: the value as its package's JSON (toJSON,
// found by argument-dependent lookup) with the route's status, or the error
// as fail maps it.
template <class T>
void respond(Response& w, int status, const base::Result<T>& result) {
  if (!result.ok()) return fail(w, result.error());
  writeJSON(w, status, toJSON(*result));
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
